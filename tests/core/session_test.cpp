/*
 * Checks how a Session creates, opens and writes vaults. A password, recovery key or bare vault
 * key becomes a Session that holds the vault key and a minimum version; seal and encrypt_like turn
 * a list into an Envelope under that key, and open, opens and authenticated_bytes go the other
 * way. The tests follow this path from password rules through wraps and sealing to opening, and
 * end with the memo, a digest of the last checked plaintext. Three unlocked vaults are built on
 * first use and then shared as constants, so a test that needs a changed envelope alters a copy.
 */
#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/recovery.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/kdf.h"
#include "vesmar-core/src/crypto/key_wrap.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/items/entries.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <type_traits>

namespace vesmar_core {
namespace {

using vesmar_test::fixture_envelope;
using vesmar_test::fixture_manifest;
using vesmar_test::flip_bit;
using vesmar_test::kFixturePassword;
using vesmar_test::must;
using vesmar_test::secret;

// Ten letters and one character outside the Basic Multilingual Plane: exactly 12 UTF-16 code units.
constexpr std::string_view kPassword = "wachtwoord\U0001F511";

// Lengths are counted in UTF-16 code units: an ASCII letter is one, a character outside the Basic
// Multilingual Plane two. So with_units(9, 1) has 10 characters and 13 bytes of UTF-8 but 11
// units, which tells the three ways of counting apart.
std::string with_units(std::size_t ascii, std::size_t astral = 0) {
    std::string text(ascii, 'a');
    for (std::size_t i = 0; i < astral; ++i) {
        text += "\U0001D11E";
    }
    return text;
}

// Pads the number with zeros to 32 hexadecimal digits without hyphens; the 33rd place holds the
// closing zero of the C string. Different numbers give different ids of the same length.
Json::string_t uuid(std::size_t n) {
    char text[33];
    std::snprintf(text, sizeof text, "%032zx", n);
    return text;
}

// The smallest item these tests use as valid. With its fixed-length id it takes 198 bytes in
// compact form whatever n is, and it has no deletedAt, so it does not count as being in the bin.
Json item(std::size_t n) {
    Json value = Json::object();
    value["id"] = uuid(n);
    value["title"] = "Titel";
    value["username"] = "";
    value["password"] = "geheim";
    value["url"] = "";
    value["notes"] = "";
    value["createdAt"] = "2024-01-02T03:04:05Z";
    value["updatedAt"] = "2024-01-02T03:04:05Z";
    value["favorite"] = false;
    return value;
}

// The second item is in the bin because it has a deletedAt; the first is not, so the list holds
// both kinds.
Json list_with_bin_item() {
    Json list = Json::array({item(1), item(2)});
    list[1]["deletedAt"] = "2024-02-29T12:00:00Z";
    return list;
}

// A list whose plaintext is exactly `bytes` long.
Json list_of_plaintext_size(std::size_t bytes) {
    Json list = Json::array();
    for (std::size_t i = 0; i < 1700; ++i) {
        list.push_back(item(i));
    }
    // The sizes are unsigned, so `bytes` must be at least the size of the bare list. For
    // 16,000,000 bytes the bare list takes 338,301 and leaves 15,661,699 for the notes: 1566 items
    // get 10,000 each, the next gets 1,699 and the rest stay empty. An 'x' needs no escape in
    // JSON, so each one adds exactly one byte.
    std::size_t missing = bytes - must(dump_compact(list)).size();
    for (auto& entry : list) {
        const std::size_t notes = std::min<std::size_t>(missing, 10'000);
        entry["notes"] = Json::string_t(notes, 'x');
        missing -= notes;
    }
    return list;
}

// Gives the decrypted text itself, before it is parsed as a list, so tests can compare the exact
// bytes that were sealed.
std::string plaintext_of(const Session& session, const Envelope& envelope) {
    const auto bytes = must(session.authenticated_bytes(envelope));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Shared by the tests of one process, since each costs a key derivation.
struct Unlocked {
    Session session;
    Envelope envelope;
    Json entries;
};

// A local static is built on the first call and kept until the process ends, so the order of the
// tests does not matter. This session has minimum version 6, unlike the two below.
const Unlocked& hardened() {
    static const Unlocked value = [] {
        auto [session, envelope] = must(Session::create_hardened(secret(kPassword)));
        return Unlocked{std::move(session), std::move(envelope), Json::array()};
    }();
    return value;
}

// A version-4 vault: its key comes straight from the password.
const Unlocked& legacy() {
    static const Unlocked value = [] {
        auto envelope = fixture_envelope("v4-derived");
        // The envelope is used for unlocking first and moved into the result afterwards; the other
        // order would unlock an emptied envelope.
        auto [session, entries] = must(Session::unlock(envelope, secret(kFixturePassword)));
        return Unlocked{std::move(session), std::move(envelope), std::move(entries)};
    }();
    return value;
}

// A version-5 vault, opened with its recovery key (no derivation).
const Unlocked& wrapped_v5() {
    static const Unlocked value = [] {
        auto envelope = fixture_envelope("v5-recovery");
        auto text = fixture_manifest("v5-recovery").at("recoveryKey").get<Json::string_t>();
        auto [session, entries] = must(Session::unlock_recovery(envelope, secret(text)));
        return Unlocked{std::move(session), std::move(envelope), std::move(entries)};
    }();
    return value;
}

// Accepts a result of any type. A fatal assertion leaves only this helper and not the calling
// test, so an unexpected success is reported without its error being read, and the caller goes on
// with its next case.
void expect_failure(const auto& result, std::string_view message, const std::string& what = {}) {
    ASSERT_FALSE(result) << what;
    EXPECT_EQ(result.error(), message) << what;
}

// The lower bound is 12 units and the upper 4096. The third password has 13 bytes but 11 units and
// is still too short, so bytes are not what counts. One that is too long gets the message of an
// invalid vault instead.
TEST(CreateHardened, AppliesTheNewPasswordRule) {
    expect_failure(Session::create_hardened(secret("")), messages::kNewPasswordTooShort);
    expect_failure(Session::create_hardened(secret(with_units(11))), messages::kNewPasswordTooShort);
    expect_failure(Session::create_hardened(secret(with_units(9, 1))), messages::kNewPasswordTooShort);
    expect_failure(Session::create_hardened(secret(with_units(4097))), messages::kInvalidVault);
}

TEST(CreateHardened, MakesAnEmptyVersionSixVaultWithAPasswordWrapOnly) {
    const auto& [session, envelope, entries] = hardened();
    EXPECT_EQ(envelope.version, 6);
    EXPECT_TRUE(envelope.password_wrap);
    EXPECT_FALSE(envelope.recovery);
    EXPECT_TRUE(envelope.validate());
    EXPECT_EQ(session.min_version(), 6);
    EXPECT_EQ(session.kdf(), envelope.kdf);
    EXPECT_EQ(session.key().size(), 32u);
    // Looks at the sealed text and at the parsed list separately: the new vault must hold an empty
    // array, not empty data.
    EXPECT_EQ(plaintext_of(session, envelope), "[]");
    EXPECT_EQ(must(session.open(envelope)), Json::array());
}

// Here the password and the kdf settings alone determine the key, so deriving it a second time
// must give the same bytes. No wrap exists, and the minimum version is 1, which leaves the session
// free to write version 4 as well.
TEST(CreateLegacy, MakesAVersionFiveVaultWhoseKeyDerivesFromThePassword) {
    expect_failure(Session::create(secret(with_units(11))), messages::kPasswordTooShort);
    const auto [session, envelope] = must(Session::create(secret(with_units(12))));
    EXPECT_EQ(envelope.version, 5);
    EXPECT_FALSE(envelope.password_wrap || envelope.recovery);
    EXPECT_EQ(session.min_version(), 1);
    const auto derived = must(Session::derive(secret(with_units(12)), envelope.kdf));
    EXPECT_TRUE(crypto::equal_constant_time(derived.key(), session.key()));
}

TEST(Unlock, VersionSixOpensOnlyThroughItsWrap) {
    const auto& [session, envelope, entries] = hardened();
    // The vault key sits inside the password wrap. Unlocking must bring back the key of the
    // session that made the vault, not merely some key that opens it to an empty list.
    const auto [unlocked, list] = must(Session::unlock(envelope, secret(kPassword)));
    EXPECT_EQ(unlocked.min_version(), 6);
    EXPECT_TRUE(crypto::equal_constant_time(unlocked.key(), session.key()));
    EXPECT_EQ(list, Json::array());
    // A wrong, empty or over-long password says no more than a damaged vault would.
    for (const auto& wrong : {std::string("wachtwoord\U0001F512"), std::string(), with_units(4097)}) {
        expect_failure(Session::unlock(envelope, secret(wrong)), messages::kInvalidVault, wrong);
    }
    // Without the wrap even the right password fails: version 6 does not fall back to deriving the
    // vault key from the password.
    auto without_wrap = envelope;
    without_wrap.password_wrap.reset();
    expect_failure(Session::unlock(without_wrap, secret(kPassword)), messages::kInvalidVault);
}

// Unlike version 6, these vaults tell a wrong password from an unusable one. The third password
// has 4096 characters but 4095 + 2 = 4097 units, one over the limit. An invalid envelope is
// refused even with the right password.
TEST(Unlock, OlderVersionsDeriveTheirKeyFromThePassword) {
    const auto envelope = fixture_envelope("v4-derived");
    expect_failure(Session::unlock(envelope, secret("Proef-wachtwoord \u2713 2025")), messages::kOpenFailed);
    expect_failure(Session::unlock(envelope, secret("")), messages::kEnterPassword);
    expect_failure(Session::unlock(envelope, secret(with_units(4095, 1))), messages::kEnterPassword);
    auto invalid = envelope;
    invalid.cipher.name = "AES-CBC";
    expect_failure(Session::unlock(invalid, secret(kFixturePassword)), messages::kInvalidVault);
}

// Each wrap gets its own salt and IV, so two wraps of the same key under the same password show
// nothing in common. from_password_wrap takes the wrap apart from the envelope, which lets a new
// wrap be tried before it is put into a vault.
TEST(PasswordWrap, TwoWrapsOfOneKeyDifferInEveryFieldAndBothOpen) {
    const auto& [session, envelope, entries] = hardened();
    const auto first = must(session.wrap_password(secret(kPassword)));
    const auto second = must(session.wrap_password(secret(kPassword)));
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.iv, second.iv);
    EXPECT_NE(first.data, second.data);
    for (const auto* wrap : {&first, &second}) {
        const auto opened = must(Session::from_password_wrap(envelope, *wrap, secret(kPassword)));
        EXPECT_TRUE(crypto::equal_constant_time(opened.key(), session.key()));
        EXPECT_EQ(opened.min_version(), 6);
    }
}

// A wrap is tied to the kdf salt and the version of the vault it was made for. Each case uses the
// right password and changes one thing, so nothing else can explain the refusal.
TEST(PasswordWrap, OpensOnlyInItsOwnGenerationAndVersion) {
    const auto& [session, envelope, entries] = hardened();
    const auto& wrap = *envelope.password_wrap;
    auto other_generation = envelope;
    other_generation.kdf.salt = flip_bit(envelope.kdf.salt, 0);
    auto marked_down = envelope;
    marked_down.version = 5;
    auto v5 = fixture_envelope("v5-password-wrap");
    auto v5_marked_up = v5;
    v5_marked_up.version = 6;
    auto bad_salt = wrap;
    // Bit 255 is the last bit of a 32-byte salt, so a change at the very end must count as much as
    // one at the start.
    bad_salt.salt = flip_bit(wrap.salt, 255);
    const struct {
        const char* what;
        const Envelope* envelope;
        const PasswordWrap* wrap;
        std::string_view password;
    } cases[] = {
        {"another kdf salt", &other_generation, &wrap, kPassword},
        {"a version-6 wrap in version 5", &marked_down, &wrap, kPassword},
        {"a version-5 wrap in version 6", &v5_marked_up, &*v5.password_wrap, kFixturePassword},
        {"a changed wrap salt", &envelope, &bad_salt, kPassword},
    };
    for (const auto& c : cases) {
        expect_failure(Session::from_password_wrap(*c.envelope, *c.wrap, secret(c.password)),
                       messages::kInvalidVault, c.what);
    }
}

TEST(PasswordWrap, PasswordLengthAndSaltSizeAreCheckedFirst) {
    const auto& [session, envelope, entries] = hardened();
    auto short_salt = *envelope.password_wrap;
    // One byte below and, further down, one byte above the 32 bytes a wrap salt must have. The
    // value of the bytes does not matter, as the length alone makes these wraps invalid.
    short_salt.salt = encode_base64(std::vector<std::uint8_t>(31, 7));
    auto long_salt = *envelope.password_wrap;
    long_salt.salt = encode_base64(std::vector<std::uint8_t>(33, 7));
    expect_failure(Session::from_password_wrap(envelope, short_salt, secret(kPassword)),
                   messages::kInvalidVault);
    expect_failure(Session::from_password_wrap(envelope, long_salt, secret(kPassword)),
                   messages::kInvalidVault);
    expect_failure(Session::from_password_wrap(envelope, *envelope.password_wrap, secret("")),
                   messages::kInvalidVault);
    expect_failure(Session::from_password_wrap(envelope, *envelope.password_wrap, secret(with_units(4097))),
                   messages::kInvalidVault);
    // 2048 characters outside the Basic Multilingual Plane are exactly 4096 units: still a password.
    const auto longest = with_units(0, 2048);
    const auto wrap = must(session.wrap_password(secret(longest)));
    EXPECT_TRUE(Session::from_password_wrap(envelope, wrap, secret(longest)));
}

// Sealing the same list twice must give another IV and other data. AES-GCM loses both secrecy and
// authenticity when one key is used twice with the same IV, and a vault keeps its key from one
// save to the next.
TEST(Seal, TheEmptyListIsTwoBytesAndEverySealIsFresh) {
    const auto& [session, envelope, entries] = hardened();
    const auto first = must(session.seal(Json::array(), 6, std::nullopt, envelope.password_wrap));
    const auto second = must(session.seal(Json::array(), 6, std::nullopt, envelope.password_wrap));
    EXPECT_NE(first.cipher.iv, second.cipher.iv);
    EXPECT_NE(first.data, second.data);
    EXPECT_EQ(first.cipher.name, "AES-GCM");
    EXPECT_EQ(first.format, "orvel-vault");
    EXPECT_EQ(plaintext_of(session, first), "[]");
    EXPECT_EQ(plaintext_of(session, second), "[]");
}

// A list already in its normal form is written as given, any other as its normal form: both give the
// text of the normal form.
TEST(Seal, WritesTheNormalFormOfTheList) {
    const auto& [session, envelope, entries] = hardened();
    Json foreign = Json::array({item(1), item(2)});
    foreign[1]["foreign"] = "weg";
    Json nested = Json::array({item(3)});
    nested[0]["type"] = "wifi";
    nested[0]["fields"] = Json::object({{"ssid", "thuis"}});
    for (const Json& list : {Json::array({item(1), item(2)}), foreign, nested, list_with_bin_item()}) {
        // The expected text comes from running the list through validate_entries and dump_compact
        // here. It is copied into a plain string because the compact text has the wiping string
        // type, which does not compare directly with the decrypted text.
        const auto normal = must(dump_compact(must(validate_entries(list))));
        const auto sealed = must(session.seal(list, 6, std::nullopt, envelope.password_wrap));
        EXPECT_EQ(plaintext_of(session, sealed), std::string(normal.data(), normal.size())) << list.dump();
    }
    // The comparison above would also hold if validate_entries kept the unknown field, so its
    // absence is checked in the written text itself.
    EXPECT_EQ(plaintext_of(session, must(session.seal(foreign, 6, std::nullopt, envelope.password_wrap)))
                  .find("foreign"),
              std::string::npos);
}

// The hardened session may write nothing below version 6, and version 6 needs a password wrap even
// when a recovery wrap is there. The older session shows the outer bounds, 0 and 7, that version 4
// takes no wrap of either kind, and that the content must be an array.
TEST(Seal, RefusesVersionsTheSessionMayNotWrite) {
    const auto& hard = hardened();
    const auto& old = legacy();
    const auto& wrap = hard.envelope.password_wrap;
    const RecoveryWrap recovery = *wrapped_v5().envelope.recovery;
    expect_failure(hard.session.seal(Json::array(), 5, std::nullopt, wrap), messages::kInvalidVault,
                   "below v6");
    expect_failure(hard.session.seal(Json::array(), 6, recovery, std::nullopt), messages::kInvalidVault,
                   "no wrap");
    expect_failure(old.session.seal(Json::array(), 0, std::nullopt, std::nullopt), messages::kInvalidVault,
                   "v0");
    // The wrap is passed along so that a missing one cannot be the cause of this refusal.
    expect_failure(old.session.seal(Json::array(), 7, std::nullopt, wrap), messages::kInvalidVault, "v7");
    expect_failure(old.session.seal(Json::array(), 4, std::nullopt, wrap), messages::kInvalidVault,
                   "v4 wrap");
    expect_failure(old.session.seal(Json::array(), 4, recovery, std::nullopt), messages::kInvalidVault,
                   "v4 rec");
    expect_failure(old.session.seal(Json::object(), 4, std::nullopt, std::nullopt), messages::kInvalidVault,
                   "list");
}

// The bin needs at least version 5. For version 4 the refusal has a message of its own, since
// converting the vault solves it, and nothing is dropped from the list without a word.
TEST(Seal, VersionFourRefusesItemsInTheBinLaterVersionsKeepThem) {
    const auto& old = legacy();
    const auto list = list_with_bin_item();
    expect_failure(old.session.seal(list, 4, std::nullopt, std::nullopt), messages::kConvertBeforeBin);
    for (const std::uint8_t version : {std::uint8_t{5}, std::uint8_t{6}}) {
        // The wrap comes from another vault. seal puts wraps in as they are given and does not try
        // to open them, and open works with the session's own key, so the round trip still
        // succeeds.
        const auto sealed =
            must(old.session.seal(list, version, std::nullopt, hardened().envelope.password_wrap));
        EXPECT_EQ(must(old.session.open(sealed)), list);
    }
}

// Tries both sides of the bound: exactly the limit is sealed and read back in full, one byte more
// is refused.
TEST(Seal, PlaintextLimitIsSixteenMillionBytes) {
    const auto& [session, envelope, entries] = hardened();
    auto list = list_of_plaintext_size(kMaxPlaintextBytes);
    const auto sealed = must(session.seal(list, 6, std::nullopt, envelope.password_wrap));
    EXPECT_EQ(must(session.authenticated_bytes(sealed)).size(), kMaxPlaintextBytes);
    // "Titel!" is one letter longer than "Titel", so the text grows by exactly one byte. The
    // assertion that follows makes sure of this before the refusal is tested.
    list[list.size() - 1]["title"] = "Titel!";
    ASSERT_EQ(must(dump_compact(list)).size(), kMaxPlaintextBytes + 1);
    expect_failure(session.seal(list, 6, std::nullopt, envelope.password_wrap), messages::kVaultTooLarge);
}

// The previous envelope decides the version and the wraps of the next one, the session the key and
// the kdf. Without a previous envelope, or with one below version 5, the result is version 4
// without wraps, so a version-2 vault goes up to 4. Versions 5 and 6 are kept, together with their
// wraps.
TEST(EncryptLike, KeepsTheFormOfThePreviousEnvelope) {
    const auto& hard = hardened();
    const auto& old = legacy();
    const auto& v5 = wrapped_v5();
    const auto list = Json::array({item(1)});
    auto v2_marked = old.envelope;
    v2_marked.version = 2;
    // A version-6 envelope of the version-5 session's generation.
    const auto v6_of_v5 = must(v5.session.seal(list, 6, std::nullopt, hard.envelope.password_wrap));

    const struct {
        const char* what;
        const Session* session;
        const Envelope* previous;
        std::uint8_t version;
    } cases[] = {
        {"v6 session, previous v6", &hard.session, &hard.envelope, 6},
        {"v1 session, no previous", &old.session, nullptr, 4},
        {"v1 session, previous v4", &old.session, &old.envelope, 4},
        {"v1 session, previous v2", &old.session, &v2_marked, 4},
        {"v1 session, previous v5", &v5.session, &v5.envelope, 5},
        {"v1 session, previous v6 it opens", &v5.session, &v6_of_v5, 6},
    };
    for (const auto& c : cases) {
        const auto sealed = must(c.session->encrypt_like(list, c.previous));
        EXPECT_EQ(sealed.version, c.version) << c.what;
        EXPECT_EQ(sealed.kdf, c.session->kdf()) << c.what;
        const auto* previous = c.previous;
        const bool keeps_wraps = previous != nullptr && previous->version >= 5;
        // The version-5 case carries a recovery wrap and the version-6 cases a password wrap, so
        // both kinds are seen to survive a save. Losing one here would lock out whoever relies on
        // that way in.
        EXPECT_EQ(sealed.recovery, keeps_wraps ? previous->recovery : std::nullopt) << c.what;
        EXPECT_EQ(sealed.password_wrap, keeps_wraps ? previous->password_wrap : std::nullopt) << c.what;
        EXPECT_EQ(must(c.session->open(sealed)), list) << c.what;
    }
    EXPECT_EQ(must(old.session.encrypt(list)).version, 4);
}

// Wraps taken over from another generation hold another vault key: the saved list could then not
// be reached with the password or recovery key that opens them. A differing generation is refused
// as an invalid vault, while one that matches but was changed fails at authentication with its own
// message.
TEST(EncryptLike, NeverGoesDownInVersionOrCarriesForeignWraps) {
    const auto& hard = hardened();
    const auto& old = legacy();
    const auto& v5 = wrapped_v5();
    auto altered = hard.envelope;
    altered.data = flip_bit(altered.data, 0);
    const auto other_generation = fixture_envelope("v6-both-wraps");
    const struct {
        const char* what;
        const Session* session;
        const Envelope* previous;
        std::string_view message;
    } cases[] = {
        {"v6 session, no previous", &hard.session, nullptr, messages::kInvalidVault},
        {"v6 session, previous v5", &hard.session, &v5.envelope, messages::kInvalidVault},
        {"v6 session, v6 of another generation", &hard.session, &other_generation, messages::kInvalidVault},
        {"v6 session, v6 that does not authenticate", &hard.session, &altered, messages::kOpenFailed},
        {"v1 session, v5 of another generation", &old.session, &v5.envelope, messages::kInvalidVault},
        {"v1 session, v6 of another generation", &old.session, &hard.envelope, messages::kInvalidVault},
    };
    for (const auto& c : cases) {
        expect_failure(c.session->encrypt_like(Json::array(), c.previous), c.message, c.what);
    }
}

TEST(Open, EveryChangeToAVersionSixHeaderOrWrapFails) {
    const auto& [session, envelope, entries] = hardened();
    // The recovery wrap comes from another vault and would not open here, but it gives
    // altered_copies both wraps to change. The unaltered envelope is opened first, so that the
    // failures after it can be put down to the alterations.
    const auto with_recovery =
        must(session.seal(Json::array(), 6, wrapped_v5().envelope.recovery, envelope.password_wrap));
    ASSERT_TRUE(session.open(with_recovery));
    for (const auto& [what, copy] : vesmar_test::altered_copies(with_recovery)) {
        EXPECT_FALSE(session.open(copy)) << what;
    }
}

// The minimum belongs to the session and not to the key. It is taken from the envelope through
// which the session was opened, which keeps a vault that has reached version 6 from being replaced
// by an older copy of itself.
TEST(Open, MinimumVersionOfTheSession) {
    const auto& hard = hardened();
    const auto& v5 = wrapped_v5();
    // A session that came from version 5 opens a version-6 envelope of its generation ...
    const auto v6_of_v5 =
        must(v5.session.seal(v5.entries, 6, v5.envelope.recovery, hard.envelope.password_wrap));
    EXPECT_EQ(must(v5.session.open(v6_of_v5)), v5.entries);
    // ... but the same key reached through that version-6 envelope no longer opens version 5.
    const auto [hardened_session, list] =
        must(Session::unlock_device_key(v6_of_v5, SecretBytes(v5.session.key())));
    EXPECT_EQ(hardened_session.min_version(), 6);
    expect_failure(hardened_session.open(v5.envelope), messages::kInvalidVault);
}

TEST(UnlockDeviceKey, OpensWithTheVaultKeyAlone) {
    const auto& [session, envelope, entries] = hardened();
    const auto [unlocked, list] = must(Session::unlock_device_key(envelope, SecretBytes(session.key())));
    EXPECT_EQ(unlocked.min_version(), 6);
    EXPECT_EQ(list, Json::array());
    const auto& v5 = wrapped_v5();
    EXPECT_EQ(
        must(Session::unlock_device_key(v5.envelope, SecretBytes(v5.session.key()))).first.min_version(), 1);

    // A key of the right length that does not fit is found out by authentication, while one of 31
    // bytes is refused as invalid, as is an envelope without data.
    expect_failure(Session::unlock_device_key(envelope, crypto::random_secret(32)), messages::kOpenFailed);
    expect_failure(Session::unlock_device_key(envelope, SecretBytes(session.key().first(31))),
                   messages::kInvalidVault);
    auto invalid = envelope;
    invalid.data = "";
    expect_failure(Session::unlock_device_key(invalid, SecretBytes(session.key())), messages::kInvalidVault);
}

// Keys and secrets can only be held in the self-wiping types: these are the types the operations take
// and hand out, and a session cannot be copied, only moved (which leaves nothing behind in the source).
TEST(SecretHolders, KeysAndSecretsLiveInSelfWipingTypes) {
    using Bytes = std::span<const std::uint8_t>;
    // These checks run at compile time and compare whole signatures. Changing a parameter or
    // result to an ordinary string or vector therefore stops the build, even if every caller would
    // still compile.
    static_assert(!std::is_copy_constructible_v<Session> && !std::is_copy_assignable_v<Session>);
    static_assert(!std::is_copy_constructible_v<credentials::CredentialRotation>);
    static_assert(
        std::is_same_v<decltype(std::declval<Session>().authenticated_bytes(std::declval<Envelope>())),
                       Result<SecretBytes>>);
    static_assert(std::is_same_v<decltype(Session::unlock),
                                 Result<std::pair<Session, Json>>(const Envelope&, SecretText)>);
    static_assert(std::is_same_v<decltype(Session::unlock_device_key),
                                 Result<std::pair<Session, Json>>(const Envelope&, SecretBytes)>);
    static_assert(std::is_same_v<decltype(Session::unlock_recovery),
                                 Result<std::pair<Session, Json>>(const Envelope&, SecretText)>);
    static_assert(std::is_same_v<decltype(Session::derive), Result<Session>(SecretText, Kdf)>);
    static_assert(std::is_same_v<decltype(derive_key), SecretBytes(Bytes, Bytes)>);
    static_assert(
        std::is_same_v<decltype(open_key),
                       Result<SecretBytes>(Bytes, std::string_view, std::string_view, std::string_view)>);
    static_assert(std::is_same_v<decltype(parse_recovery_key), Result<SecretBytes>(std::string_view)>);
    static_assert(std::is_same_v<decltype(format_recovery_key), SecretText(Bytes)>);
    static_assert(std::is_same_v<decltype(base32), SecureString(Bytes)>);
    static_assert(std::is_same_v<decltype(check_symbols), SecureString(Bytes)>);
    static_assert(std::is_same_v<decltype(credentials::recovery_key_for_domain),
                                 SecretBytes(Bytes, std::string_view, std::string_view)>);
    static_assert(std::is_same_v<decltype(std::declval<Session>().wrap_recovery()),
                                 Result<std::pair<RecoveryWrap, SecretText>>>);
    static_assert(std::is_same_v<decltype(credentials::CredentialRotation::recovery_key), SecretText>);
    // Item lists, the plaintext in parsed form, allocate through the wiping allocator.
    static_assert(std::is_same_v<Json::string_t, SecureString>);

    // Makes a session of its own, because the shared ones are constants and must keep their keys
    // for the other tests.
    auto [session, envelope] = must(Session::create_hardened(secret(with_units(12))));
    const auto* key_bytes = session.key().data();
    Session moved = std::move(session);
    // The same address after the move means the key's buffer was handed over and not copied, so
    // there is one place in memory to wipe.
    EXPECT_EQ(moved.key().data(), key_bytes);
    EXPECT_TRUE(session.key().empty()); // NOLINT(bugprone-use-after-move): the point of the check
}

// `envelope` with its data replaced by `text` sealed under `session`'s key: authentic, whatever it holds.
Envelope holding(const Session& session, Envelope envelope, std::string_view text) {
    const auto nonce = vesmar_core::crypto::random_nonce();
    envelope.cipher.iv = encode_base64(nonce);
    // Taken after the new IV is in place, so that the authenticated text is computed from the same
    // header an opener will see.
    const auto aad = must(envelope.aad());
    envelope.data = encode_base64(*vesmar_core::crypto::aes_gcm_seal(
        session.key(), nonce, vesmar_core::crypto::as_bytes(aad), vesmar_core::crypto::as_bytes(text)));
    return envelope;
}

// The 32 raw digest bytes held in a string, not hexadecimal text. This is the form in which a memo
// is compared with the plaintext it stands for.
std::string digest_of(std::string_view text) {
    const auto digest = vesmar_core::crypto::sha256({vesmar_core::crypto::as_bytes(text)});
    return {digest.begin(), digest.end()};
}

// Takes the length from the holder, so zero bytes inside a digest do not cut it short; an empty
// memo gives an empty string.
std::string text_of(const SecretBytes& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

// open is the measure here: for each envelope, opens must succeed or fail with it and give the
// same message. The cases include texts that authenticate but are no valid list, since the right
// key alone must not be enough.
TEST(Opens, AnswersAsOpenDoesWithoutAMemo) {
    const auto& [session, envelope, entries] = hardened();
    const auto one =
        must(session.seal(Json::array({item(1)}), 6, wrapped_v5().envelope.recovery, envelope.password_wrap));
    std::vector<std::pair<std::string, Envelope>> cases = {
        {"a list", one},
        {"not a list", holding(session, one, R"({"title":"x"})")},
        {"an item without an id", holding(session, one, R"([{"title":"x"}])")},
        {"no JSON", holding(session, one, "[")},
        {"another generation", must(Session::create_hardened(secret(kPassword))).second},
    };
    for (auto& [what, copy] : vesmar_test::altered_copies(one)) {
        cases.emplace_back(what, std::move(copy));
    }
    for (const auto& [what, candidate] : cases) {
        // A new, empty memo for each case, so that none can profit from the one before. It is
        // filled with the digest of the plaintext on success and stays empty on failure.
        SecretBytes checked;
        const auto opened = session.open(candidate);
        const auto answer = session.opens(candidate, checked);
        ASSERT_EQ(bool(answer), bool(opened)) << what;
        if (!opened) {
            EXPECT_EQ(answer.error(), opened.error()) << what;
            EXPECT_TRUE(checked.empty()) << what;
        } else {
            EXPECT_EQ(text_of(checked), digest_of(plaintext_of(session, candidate))) << what;
        }
    }
}

TEST(Opens, WithAMemoAnswersAsOpenDoesWhateverTheSizeAndWhereverTheFault) {
    const auto& [session, envelope, entries] = hardened();
    // With both wraps, so that every altered copy has something to alter.
    const auto base =
        must(session.seal(Json::array({item(1)}), 6, wrapped_v5().envelope.recovery, envelope.password_wrap));
    // Plaintexts whose tag ends before, on and across the boundary of the pieces the text is read in
    // (49,152 bytes), and one over several pieces.
    for (const std::size_t length :
         {std::size_t{2}, std::size_t{49135}, std::size_t{49136}, std::size_t{49140}, std::size_t{49152},
          std::size_t{49153}, std::size_t{150001}}) {
        // White space between the brackets is allowed in JSON, so this is an empty list of any
        // wanted length. The length must be at least 2, or the unsigned subtraction wraps round; 2
        // gives "[]".
        const std::string text = "[" + std::string(length - 2, ' ') + "]";
        const auto sealed = holding(session, base, text);
        const auto memo = vesmar_core::crypto::sha256({vesmar_core::crypto::as_bytes(text)});
        SecretBytes checked{memo};
        EXPECT_TRUE(session.opens(sealed, checked)) << length;
        EXPECT_EQ(text_of(checked), digest_of(text)) << length;
        std::vector<std::pair<std::string, Envelope>> cases;
        // Alters the start, the middle and the end of the data. The last four symbols may hold
        // padding or unused bits, so the fifth from the end is taken: it belongs to a full group,
        // where each bit counts.
        for (const std::size_t at : {std::size_t{0}, sealed.data.size() / 2, sealed.data.size() - 5}) {
            Envelope altered = sealed;
            // Replaces A by B and anything else by A, so the symbol is certain to change.
            altered.data[at] = altered.data[at] == 'A' ? 'B' : 'A';
            cases.emplace_back("symbol " + std::to_string(at) + " of " + std::to_string(length), altered);
        }
        for (auto& [what, copy] : vesmar_test::altered_copies(sealed)) {
            cases.emplace_back(what, std::move(copy));
        }
        for (const auto& [what, candidate] : cases) {
            const auto opened = session.open(candidate);
            const auto answer = session.opens(candidate, checked);
            ASSERT_EQ(bool(answer), bool(opened)) << what;
            // For changed symbols it is not enough that both answers agree: both must be failures.
            // For the other alterations open decides what is right.
            EXPECT_TRUE(!what.starts_with("symbol") || !opened) << what;
            if (!opened) {
                EXPECT_EQ(answer.error(), opened.error()) << what;
                // A failed attempt must leave the memo in place, because it still describes the
                // last text that did pass.
                EXPECT_EQ(text_of(checked), digest_of(text)) << what;
            }
            // An altered copy that does open may have put another digest in the memo, so each case
            // starts again from the one that fits the original text.
            checked = SecretBytes{memo};
        }
    }
}

// Follows the memo through a series of saves. encrypt_like uses it to check the previous envelope
// and then replaces it by the digest of the list it has just sealed, so that the next opens or
// save finds a memo that fits.
TEST(Opens, ASaveRemembersTheListItSealedAndAnyOtherTextIsCheckedAgain) {
    const auto& [session, envelope, entries] = hardened();
    SecretBytes checked;
    const auto first = must(session.encrypt_like(Json::array({item(1)}), &envelope, &checked));
    EXPECT_EQ(text_of(checked), digest_of(plaintext_of(session, first)));
    EXPECT_TRUE(session.opens(first, checked));
    const auto second = must(session.encrypt_like(Json::array({item(2)}), &first, &checked));
    EXPECT_EQ(text_of(checked), digest_of(plaintext_of(session, second)));
    // A memo of one list does not pass another text: an invalid list under the same key still fails,
    // and leaves the memo as it was.
    const auto invalid = holding(session, second, R"([{"title":"x"}])");
    const std::string before = text_of(checked);
    expect_failure(session.opens(invalid, checked), messages::kInvalidVault);
    // The content of the previous envelope is not carried over, yet it must be a valid list before
    // it may be replaced. The save fails even though the new list is sound, and the memo is left
    // alone here too.
    expect_failure(session.encrypt_like(Json::array(), &invalid, &checked), messages::kInvalidVault);
    EXPECT_EQ(text_of(checked), before);
    // Without a memo the previous envelope is still opened in full.
    EXPECT_TRUE(session.encrypt_like(Json::array(), &second, nullptr));
}

} // namespace
} // namespace vesmar_core
