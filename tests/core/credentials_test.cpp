/*
 * Walks one vault through its credential changes: first save, new recovery key, new password, then
 * recovery with a forgotten password. Each step is a function-local static built from the step
 * before it, so tests can run in any order or alone and still share the same const generations.
 * expect_replaced compares two neighbouring generations, while the refusal tests feed inputs that
 * are wrong in chosen ways to pin which message comes back.
 */
#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/recovery.h"
#include "vesmar-core/src/crypto/crypto.h"

#include <gtest/gtest.h>
#include <optional>

namespace vesmar_core {
namespace {

using credentials::CredentialRotation;
using vesmar_test::fixture_envelope;
using vesmar_test::fixture_manifest;
using vesmar_test::kFixturePassword;
using vesmar_test::must;
using vesmar_test::secret;

constexpr std::string_view kFirst = "eerste wachtwoord";
constexpr std::string_view kSecond = "tweede wachtwoord";
constexpr std::string_view kThird = "derde wachtwoord";

// The ASSERT guards the error() call below it, since a successful result holds no error. It
// returns from this helper only, so the calling test carries on with its next check.
void expect_failure(const auto& result, std::string_view message, const std::string& what = {}) {
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error(), message) << what;
}

// One generation of a vault as its owner holds it.
struct Generation {
    Session session;
    Envelope envelope;
    Json entries;
    std::string password;
    // Empty for a vault that has no recovery key yet; expect_replaced then skips the check that
    // the old key is refused.
    std::optional<std::string> recovery_key;
};

// Takes the rotation by value and moves its parts out. The password and recovery key are kept as
// plain strings so that a fresh secret can be made from them for each call.
Generation next_generation(CredentialRotation rotation, std::string_view password) {
    return Generation{std::move(rotation.session), std::move(rotation.envelope), std::move(rotation.entries),
                      std::string(password), std::string(rotation.recovery_key.view())};
}

// A version-6 vault with two items and no recovery key yet, as a new vault is after a first save.
const Generation& first_generation() {
    static const Generation value = [] {
        auto [session, empty] = must(Session::create_hardened(secret(kFirst)));
        Json entries = fixture_manifest("v5-recovery").at("entries");
        // Sealing has to happen before the session and the list are moved into the Generation.
        auto envelope = must(session.encrypt_like(entries, &empty));
        return Generation{
            std::move(session), std::move(envelope), std::move(entries), std::string(kFirst), {}};
    }();
    return value;
}

const Generation& after_replace_recovery() {
    static const Generation value = [] {
        const auto& base = first_generation();
        // The password given is the current one, so this generation carries kFirst on unchanged.
        return next_generation(must(base.session.replace_recovery(base.envelope, secret(kFirst))), kFirst);
    }();
    return value;
}

const Generation& after_change_password() {
    static const Generation value = [] {
        const auto& base = after_replace_recovery();
        return next_generation(
            must(base.session.change_password(base.envelope, secret(kFirst), secret(kSecond))), kSecond);
    }();
    return value;
}

const Generation& after_recovery() {
    static const Generation value = [] {
        const auto& base = after_change_password();
        // Recovery is a static call that needs no open session, only the envelope, the recovery
        // key and a new password. Dereferencing recovery_key is sound because next_generation
        // always fills it.
        return next_generation(
            must(Session::recover_and_rotate(base.envelope, secret(*base.recovery_key), secret(kThird))),
            kThird);
    }();
    return value;
}

// What every credential change must leave: a new version-6 generation with both wraps that opens with
// the new password, the new recovery key and the new vault key, and with none of the old ones.
void expect_replaced(const Generation& old, const Generation& next) {
    const auto& envelope = next.envelope;
    EXPECT_EQ(envelope.version, 6);
    // Fatal, because the checks below unlock through both wraps and would mean little without
    // them.
    ASSERT_TRUE(envelope.password_wrap && envelope.recovery);
    EXPECT_NE(envelope.kdf.salt, old.envelope.kdf.salt);
    EXPECT_EQ(next.session.kdf(), envelope.kdf);
    // The session itself must also hold to version 6, which matters when the old vault was version
    // 4.
    EXPECT_EQ(next.session.min_version(), 6);
    EXPECT_EQ(next.entries, old.entries);
    EXPECT_EQ(must(next.session.open(envelope)), old.entries);

    ASSERT_TRUE(next.recovery_key);
    const auto& text = *next.recovery_key;
    // The key is 40 symbols followed by 4 check symbols. The length is asserted first because
    // substr(40) throws on a shorter text.
    ASSERT_EQ(text.size(), 44u);
    const auto recovery_secret = must(parse_recovery_key(text));
    // The check symbols are computed again from the parsed secret, so the tail is compared with a
    // fresh result and not just with what the parser let through.
    const auto checks = check_symbols(recovery_secret.span());
    EXPECT_EQ(text.substr(40), std::string_view(checks));

    // The new credentials open it.
    const auto by_password = must(Session::unlock(envelope, secret(next.password)));
    // Opening is not enough: each wrap must yield the very key the rotated session holds.
    EXPECT_TRUE(crypto::equal_constant_time(by_password.first.key(), next.session.key()));
    EXPECT_EQ(by_password.second, old.entries);
    const auto by_recovery = must(Session::unlock_recovery(envelope, secret(text)));
    EXPECT_TRUE(crypto::equal_constant_time(by_recovery.first.key(), next.session.key()));
    EXPECT_TRUE(Session::unlock_device_key(envelope, SecretBytes(next.session.key())));

    // The old ones do not, the password only where the change kept it.
    EXPECT_FALSE(old.session.open(envelope));
    // The old vault key is tried directly as well, which shows the data was sealed under a new key
    // and not merely wrapped anew.
    expect_failure(Session::unlock_device_key(envelope, SecretBytes(old.session.key())),
                   messages::kOpenFailed);
    if (old.recovery_key) {
        expect_failure(Session::unlock_recovery(envelope, secret(*old.recovery_key)),
                       messages::kWrongRecoveryKey);
    }
    // After replace_recovery both passwords are kFirst, and that password must still open the
    // vault, so the refusal is expected only when they differ.
    if (old.password != next.password) {
        expect_failure(Session::unlock(envelope, secret(old.password)), messages::kInvalidVault);
    }
    // Both wraps and the whole header are bound to the item list.
    for (const auto& [what, copy] : vesmar_test::altered_copies(envelope)) {
        // The session holds the right key here, so a refusal can come only from the alteration,
        // which `what` names.
        EXPECT_FALSE(next.session.open(copy)) << what;
    }
}

// Length is counted in UTF-16 units, where U+1F511 takes two. Nine letters plus that sign make 11
// units and are refused, though they are 13 bytes in UTF-8; 4,095 letters plus the sign make 4,097
// units and are refused, though they are 4,096 characters. Too short and too long give different
// messages.
TEST(CheckNewPassword, TwelveToFourThousandNinetySixUnits) {
    const struct {
        std::string password;
        std::optional<std::string_view> message;
    } cases[] = {
        {"", messages::kNewPasswordTooShort},
        {std::string(11, 'a'), messages::kNewPasswordTooShort},
        {std::string(9, 'a') + "\U0001F511", messages::kNewPasswordTooShort}, // 11 units
        {std::string(10, 'a') + "\U0001F511", std::nullopt},                  // 12 units, 11 characters
        {std::string(12, 'a'), std::nullopt},
        {std::string(4096, 'a'), std::nullopt},
        {std::string(4097, 'a'), messages::kInvalidVault},
        {std::string(4095, 'a') + "\U0001F511", messages::kInvalidVault},
    };
    // Only the first 20 bytes go into a failure message, to keep the 4,096-letter cases readable.
    for (const auto& c : cases) {
        const auto checked = credentials::check_new_password(secret(c.password));
        if (c.message) {
            expect_failure(checked, *c.message, c.password.substr(0, 20));
        } else {
            EXPECT_TRUE(checked) << c.password.substr(0, 20);
        }
    }
}

TEST(ReplaceRecovery, KeepsThePasswordAndReplacesKeyAndRecoveryKey) {
    expect_replaced(first_generation(), after_replace_recovery());
}

TEST(ReplaceRecovery, RefusalsInTheirOrder) {
    const auto& base = first_generation();
    // A master password too short to be set again must be changed instead, even when it is right.
    expect_failure(base.session.replace_recovery(base.envelope, secret("tien tekens")),
                   messages::kNewPasswordTooShort);
    // The password is right for this session, but the envelope belongs to another vault.
    expect_failure(base.session.replace_recovery(fixture_envelope("v6-both-wraps"), secret(kFirst)),
                   messages::kInvalidVault);
    // This wrong password has 17 letters and spaces, so it passes the length rule and fails on
    // being wrong.
    expect_failure(base.session.replace_recovery(base.envelope, secret(kSecond)), messages::kInvalidVault);
}

TEST(ChangePassword, ReplacesPasswordKeyAndRecoveryKey) {
    expect_replaced(after_replace_recovery(), after_change_password());
}

TEST(ChangePassword, RefusalsInTheirOrder) {
    const auto& base = first_generation();
    // The new password is looked at before anything else, even when the current one is wrong.
    expect_failure(base.session.change_password(base.envelope, secret("fout"), secret(std::string(11, 'n'))),
                   messages::kNewPasswordTooShort);
    // The current password is wrong here too, yet the expected message is the one
    // check_new_password gives for 4,097 units.
    expect_failure(
        base.session.change_password(base.envelope, secret("fout"), secret(std::string(4097, 'n'))),
        messages::kInvalidVault);
    expect_failure(
        base.session.change_password(fixture_envelope("v6-both-wraps"), secret(kFirst), secret(kSecond)),
        messages::kInvalidVault, "another vault's envelope");
    expect_failure(base.session.change_password(base.envelope, secret(kSecond), secret(kThird)),
                   messages::kInvalidVault, "wrong current password");
    expect_failure(base.session.change_password(base.envelope, secret(kFirst), secret(kFirst)),
                   messages::kChooseOtherPassword, "the same password");
}

TEST(ChangePassword, UpgradesAVersionFourVault) {
    const auto envelope = fixture_envelope("v4-derived");
    auto [session, entries] = must(Session::unlock(envelope, secret(kFixturePassword)));
    // A wrong current password gives kOpenFailed on this version-4 vault, where the version-6
    // vault above gives kInvalidVault.
    expect_failure(session.change_password(envelope, secret(kSecond), secret(kThird)), messages::kOpenFailed);
    // The session is moved into `old` but the envelope is copied, because the change below still
    // needs it. There is no recovery key to carry over.
    const Generation old{std::move(session), envelope, std::move(entries), std::string(kFixturePassword), {}};
    const auto next = next_generation(
        must(old.session.change_password(envelope, secret(kFixturePassword), secret(kSecond))), kSecond);
    expect_replaced(old, next);
}

TEST(RecoverAndRotate, ReplacesTheForgottenPasswordKeyAndRecoveryKey) {
    expect_replaced(after_change_password(), after_recovery());
}

TEST(RecoverAndRotate, RefusalsInTheirOrder) {
    const auto both = fixture_envelope("v6-both-wraps");
    const auto both_key = fixture_manifest("v6-both-wraps").at("recoveryKey").get<Json::string_t>();
    // Both arguments are bad: "onzin" is no recovery key and "kort" has four letters. The
    // password's message must win.
    expect_failure(Session::recover_and_rotate(both, secret("onzin"), secret("kort")),
                   messages::kNewPasswordTooShort);
    // The key is a real one from another vault, but this envelope has no recovery wrap, and that
    // is what must be reported.
    expect_failure(
        Session::recover_and_rotate(fixture_envelope("v4-derived"), secret(both_key), secret(kThird)),
        messages::kNoRecoveryKey);
    // With an acceptable new password, the same bad recovery key now decides the answer.
    expect_failure(Session::recover_and_rotate(both, secret("onzin"), secret(kThird)),
                   messages::kWrongRecoveryKey);
    // The forgotten password turns out to be the new one: it still opens the vault, by its wrap or by
    // derivation, so it is no new password.
    expect_failure(Session::recover_and_rotate(both, secret(both_key), secret(kFixturePassword)),
                   messages::kChooseOtherPassword, "version 6");
    const auto v5_key = fixture_manifest("v5-recovery").at("recoveryKey").get<Json::string_t>();
    expect_failure(Session::recover_and_rotate(fixture_envelope("v5-recovery"), secret(v5_key),
                                               secret(kFixturePassword)),
                   messages::kChooseOtherPassword, "version 5");
}

// Each fixture opens in one way only, so a check that tried just the wrap or just the derivation
// would miss one of them. The last case shows that a password which opens nothing is accepted.
TEST(RejectCurrentPassword, CountsEveryWayThePasswordOpens) {
    // v5-password-wrap opens only through its wrap, v5-stale-wrap only by derivation.
    for (const auto* name : {"v5-password-wrap", "v5-stale-wrap"}) {
        expect_failure(credentials::reject_current_password(fixture_envelope(name), secret(kFixturePassword)),
                       messages::kChooseOtherPassword, name);
    }
    EXPECT_TRUE(credentials::reject_current_password(fixture_envelope("v6-empty"), secret(kSecond)));
}

// An object stands where the item list belongs, so no vault can be sealed and rotate must hand
// back that error.
TEST(Rotate, AFailedSealReturnsItsFailure) {
    expect_failure(Session::rotate(Json::object(), secret(kFirst)), messages::kInvalidVault);
}

} // namespace
} // namespace vesmar_core
