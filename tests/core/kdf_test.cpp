#include "vesmar-core/src/base64.h"
#include "vesmar-core/src/crypto.h"
#include "vesmar-core/src/kdf.h"
#include "vesmar-core/src/records.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>
#include <string>

namespace vesmar_core {
namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::array<std::uint8_t, 32> counting_salt() {
    std::array<std::uint8_t, 32> salt{};
    std::iota(salt.begin(), salt.end(), std::uint8_t{0});
    return salt;
}

// Expected values from Python's hashlib.pbkdf2_hmac("sha256", password, bytes(range(32)), 600000, 32).
TEST(DeriveKey, MatchesAnIndependentPbkdf2At600000Iterations) {
    struct Case {
        std::string password;
        const char* key;
    };
    const Case cases[] = {
        {"Proef-wachtwoord \xE2\x9C\x93 2024",
         "1c88fac59cc7ccc525dc86b8698cc04800a9f3f30f74dad6a695a343b9a212f4"},
        // Longer than SHA-256's 64-byte block: HMAC hashes the key first.
        {std::string(100, 'x'), "d95d2b1fdcc97c0a162695119f626bc38d2a4830d7d9f3916d0d1c6c6a3facda"},
    };
    const auto salt = counting_salt();
    for (const auto& c : cases) {
        const auto key = derive_key(crypto::as_bytes(c.password), salt);
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(hex(key.span()), c.key) << c.password;
    }
}

TEST(DeriveKey, UsesThePasswordBytesExactlyAsTyped) {
    const auto salt = counting_salt();
    const auto base = hex(derive_key(crypto::as_bytes("caf\xC3\xA9"), salt).span());
    for (const char* variant : {"caf\xC3\xA9 ", "CAF\xC3\x89", "cafe\xCC\x81"}) {
        EXPECT_NE(hex(derive_key(crypto::as_bytes(variant), salt).span()), base) << variant;
    }
}

TEST(FreshKdf, IsAValidRecordWithANewSaltEachTime) {
    const auto first = fresh_kdf();
    const auto second = fresh_kdf();
    EXPECT_EQ(first.name, "PBKDF2");
    EXPECT_EQ(first.hash, "SHA-256");
    EXPECT_EQ(first.iterations, 600000u);
    EXPECT_EQ(first.salt.size(), 44u);
    EXPECT_TRUE(decode(first.salt, 32).has_value());
    EXPECT_NE(first.salt, second.salt);
    std::string compact;
    write_compact(compact, first);
    EXPECT_EQ(compact.size(), 108u);
}

} // namespace
} // namespace vesmar_core
