// The vault core's own holders of keys and secrets: a session's vault key, the recovery key text of a
// credential change, and the password, key or recovery text an unlock takes over, are zero when their
// memory is freed, on the paths where the operation fails too.
#include "tests/core/wipe/zero_when_freed.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace vesmar_core {
namespace {

using freed_memory_probe::zero_when_freed;

constexpr std::string_view kPassword = "een wachtwoord van de proef";

credentials::CredentialRotation rotation() {
    auto rotated = Session::rotate(Json::array(), SecretText(kPassword));
    if (!rotated) {
        throw std::runtime_error(rotated.error());
    }
    return std::move(*rotated);
}

TEST(SessionWipe, ADroppedSessionAndRecoveryKeyTextAreZero) {
    std::optional<credentials::CredentialRotation> rotated(rotation());
    std::optional<Session> session(std::move(rotated->session));
    ASSERT_EQ(rotated->recovery_key.size(), 44u);
    EXPECT_TRUE(zero_when_freed(rotated->recovery_key.view().data(), 44, [&] { rotated.reset(); }));
    ASSERT_EQ(session->key().size(), 32u);
    EXPECT_TRUE(zero_when_freed(session->key().data(), 32, [&] { session.reset(); }));
}

TEST(SessionWipe, WhatAFailedUnlockTookOverIsZero) {
    const auto rotated = rotation();
    const auto& envelope = rotated.envelope;

    auto wrong_key = crypto::random_secret(32);
    const auto* key_block = wrong_key.data();
    EXPECT_TRUE(zero_when_freed(
        key_block, 32, [&] { EXPECT_FALSE(Session::unlock_device_key(envelope, std::move(wrong_key))); }));

    SecretText wrong_password("een ander wachtwoord van de proef");
    const auto* password_block = wrong_password.view().data();
    const auto password_size = wrong_password.size();
    EXPECT_TRUE(zero_when_freed(password_block, password_size,
                                [&] { EXPECT_FALSE(Session::unlock(envelope, std::move(wrong_password))); }));

    SecretText wrong_recovery("AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN");
    const auto* recovery_block = wrong_recovery.view().data();
    EXPECT_TRUE(zero_when_freed(recovery_block, 44, [&] {
        EXPECT_FALSE(Session::unlock_recovery(envelope, std::move(wrong_recovery)));
    }));

    // And the text of the right key, once the unlock it was given to has succeeded.
    auto right_recovery = rotated.recovery_key.clone();
    const auto* right_block = right_recovery.view().data();
    EXPECT_TRUE(zero_when_freed(right_block, 44, [&] {
        EXPECT_TRUE(Session::unlock_recovery(envelope, std::move(right_recovery)));
    }));
}

} // namespace
} // namespace vesmar_core
