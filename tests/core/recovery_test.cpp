/*
 * Checks a recovery key on its whole way from 20 random bytes to an opened vault. A secret is
 * spelled out by base32 and format_recovery_key, read back by parse_recovery_key, turned into a
 * wrapping key by recovery_key_for_domain, and that key opens the recovery wrap that holds the
 * vault key. The early tests pin each step to fixed values, so that two steps with the same
 * mistake cannot cancel each other out; the later ones run the steps together through Session on
 * fixture vaults. Each test builds its own envelopes and sessions, so the tests can run in any
 * order.
 */
#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/credentials/recovery.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/crypto/key_wrap.h"
#include "vesmar-core/src/formats/labels.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>

namespace vesmar_core {
namespace {

using vesmar_test::fixture_envelope;
using vesmar_test::fixture_manifest;
using vesmar_test::secret;

// Belongs with kCountingKey below: changing the one means computing the other anew. Twenty bytes
// are 160 bits, which is exactly 32 symbols of five bits, so no padding bits enter the secret part
// of the text.
std::array<std::uint8_t, 20> counting_secret() {
    std::array<std::uint8_t, 20> bytes{};
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Made by the independent Python implementation from the secret 00 01 02 ... 13.
constexpr std::string_view kCountingKey = "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN";

std::string text_of(const SecureString& s) {
    return std::string(s.data(), s.size());
}

// Writes two lower-case digits for each byte, the high half first, so that 0x0A becomes "0a" and
// leading zeros are kept. That matches the form of the expected value in the wrapping key test.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const auto byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

// The bits of "abc", 61 62 63 in hexadecimal, fall into 01100 00101 10001 00110 0011. The last
// group is filled up with a zero bit on the right, which gives the values 12, 5, 17, 6, 6 and so
// N, F, T, G, G. Empty input gives no symbols at all.
TEST(RecoverySymbols, EncodeFiveBitGroupsMostSignificantFirst) {
    EXPECT_EQ(text_of(base32(crypto::as_bytes("abc"))), "NFTGG");
    EXPECT_EQ(text_of(base32({})), "");
    // One symbol's value in the top five bits of a byte: A 0, H 7, J 8, N 12, P 13, Z 23, 2 24, 9 31.
    const std::pair<std::uint8_t, char> values[] = {{0, 'A'},  {7, 'H'},  {8, 'J'},  {12, 'N'},
                                                    {13, 'P'}, {23, 'Z'}, {24, '2'}, {31, '9'}};
    for (const auto& [value, symbol] : values) {
        // The shift leaves the three low bits zero. For value 7 the byte is 00111000: the first
        // five bits give H, and the remaining 000 with two padding zeros gives the A expected
        // behind each symbol.
        const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(value << 3)};
        EXPECT_EQ(text_of(base32(byte)), std::string{symbol} + "A");
    }
    const auto bytes = counting_secret();
    EXPECT_EQ(base32(bytes).size(), 32u);
}

// The 32 symbols of the secret and 4 check symbols make nine groups of four, and eight hyphens
// bring the length to 44. In the fixed example the first twenty bits are 00000 00000 00000 10000,
// the values 0, 0, 0, 16, hence the group AAAS.
TEST(RecoveryKeyText, IsNineGroupsEndingInTheCheckSymbols) {
    const auto bytes = counting_secret();
    const auto text = format_recovery_key(bytes);
    EXPECT_EQ(text.view(), kCountingKey);
    // A random secret has no text to compare with, so the form is checked instead: length,
    // hyphens, alphabet, and a last group that agrees with check_symbols.
    const auto random = crypto::random_secret(kRecoverySecretSize);
    const auto other = format_recovery_key(random.span());
    ASSERT_EQ(other.size(), 44u);
    for (std::size_t i = 0; i < 44; ++i) {
        // A group and its hyphen take five places, so the hyphens stand at 4, 9, and so on up to
        // 39. The last group starts at 40 and has no hyphen behind it.
        if (i % 5 == 4) {
            EXPECT_EQ(other.view()[i], '-');
        } else {
            EXPECT_NE(kRecoveryAlphabet.find(other.view()[i]), std::string_view::npos);
        }
    }
    EXPECT_EQ(other.view().substr(40), text_of(check_symbols(random.span())));
}

// Case, hyphens and Unicode white space carry no meaning, wherever they stand and however many
// there are. All variants must give the same 20 bytes, because one differing byte would derive
// another wrapping key and the vault would stay shut.
TEST(ParseRecoveryKey, NormalisesWhatPeopleTypeOrPaste) {
    const auto expected = counting_secret();
    const std::string_view variants[] = {
        kCountingKey,
        "aaas-ea2e-awda-qcak-bjfs-2djq-b6jb-cesv-cqhn",
        "AAASEA2EAWDAQCAKBJFS2DJQB6JBCESVCQHN",
        "AAAS EA2E AWDA QCAK BJFS 2DJQ B6JB CESV CQHN",
        "  AAAS\tEA2E\nAWDA\r\nQCAK\vBJFS\f2DJQ B6JB CESV CQHN\n",
        "AAAS\u00A0EA2E\u3000AWDA\u2003QCAK\u2028BJFS\u0085"
        "2DJQ\u202FB6JB\u205FCESV\u1680CQHN",
        "--AAAS--EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN-",
        "A-A-A-S-ea2eAWDAqcakBJFS2djqB6JBcesvCQHN",
    };
    for (const auto variant : variants) {
        const auto parsed = parse_recovery_key(variant);
        ASSERT_TRUE(parsed) << variant;
        EXPECT_TRUE(crypto::equal_constant_time(parsed->span(), expected)) << variant;
    }
}

// A text passes when it has exactly 36 symbols of the alphabet and its check symbols fit the
// secret. One message for all refusals means the caller does not learn which of these rules
// failed.
TEST(ParseRecoveryKey, RefusesAnythingElseWithOneMessage) {
    // Literals with a \x escape are cut in two where a hexadecimal digit follows. The escape takes
    // in all hexadecimal digits behind it, so without the cut the E and A of the next group would
    // become part of the byte's number.
    const std::string_view refused[] = {
        "",
        "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV",       // one group missing: 32 symbols
        "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHNA", // 37 symbols
        "AAAI-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",  // I, O, 0, 1 are not symbols
        "AAAO-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",
        "AAA0-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",
        "AAA1-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",
        "AAA\u00C9-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN", // an accented letter is "?"
        "AAA\uFF33-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN", // a full-width S is not an S
        "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHP",      // check symbols do not match
        "AAAT-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",      // one secret symbol changed
        "AAAS\u200BEA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN", // a zero-width space is no white space
        "AAAS_EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",
        "AAAS\xC0\xA0"
        "EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",         // an overlong space is no space
        "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQH\xC3", // a broken UTF-8 sequence
        // Stray bytes that are no UTF-8 at all, though their values name white space as code points.
        "AAAS\xA0"
        "EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN",
        "AAAS-EA2E-AWDA-QCAK-BJFS-2DJQ-B6JB-CESV-CQHN\x85",
    };
    for (const auto text : refused) {
        const auto parsed = parse_recovery_key(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), messages::kWrongRecoveryKey);
    }
}

// Pins the iteration count and the salt bytes, both by a direct PBKDF2 call and by a fixed result.
// A change to either gives another key, and recovery wraps in existing vaults would no longer
// open.
TEST(RecoveryWrappingKey, IsOneIterationOfPbkdf2OverLabelZeroAndSaltText) {
    const auto bytes = counting_secret();
    // With its padding sign this is 44 characters long, the length of the Base64 text of a 32-byte
    // salt.
    const std::string salt_text = std::string(43, 'A') + "=";
    const auto key = credentials::recovery_key_for_domain(bytes, salt_text, labels::kRecoveryWrapV6);
    const auto expected =
        crypto::pbkdf2_sha256(bytes, crypto::as_bytes(wrap_aad(labels::kRecoveryWrapV6, salt_text)), 1);
    EXPECT_TRUE(crypto::equal_constant_time(key.span(), expected.span()));
    // The same value the independent implementation computes.
    EXPECT_EQ(hex(key.span()), "a0657da1fa69fda04bd969016226b68251406de6505e94f09db118abea44ac50");
    // The label takes part in the derivation, so the same secret and salt give unrelated keys for
    // the two kinds of wrap.
    EXPECT_FALSE(crypto::equal_constant_time(
        key.span(), credentials::recovery_key_for_domain(bytes, salt_text, labels::kRecoveryWrapV1).span()));
}

class UnlockRecovery : public ::testing::Test {
protected:
    // Reads the key from the fixture's manifest, next to which the expected entries are kept, so a
    // test needs no more than the fixture's name.
    static SecretText key_of(std::string_view fixture) {
        return secret(fixture_manifest(fixture).at("recoveryKey").get<Json::string_t>());
    }
};

TEST_F(UnlockRecovery, OpensVersionFiveUnderTheEarlierLabelAndVersionSixUnderItsOwn) {
    for (const auto* name : {"v5-recovery", "v6-both-wraps"}) {
        const auto envelope = fixture_envelope(name);
        const auto unlocked = Session::unlock_recovery(envelope, key_of(name));
        ASSERT_TRUE(unlocked) << name << ": " << unlocked.error();
        // A session takes its lower bound from the envelope it came from. One opened from version
        // 6 is held to 6, while one opened from version 5 starts at 1 and may still work with
        // older envelopes.
        EXPECT_EQ(unlocked->first.min_version(), envelope.version == 6 ? 6 : 1);
        EXPECT_EQ(unlocked->second, fixture_manifest(name).at("entries"));
    }
}

TEST_F(UnlockRecovery, AWrapOpensOnlyUnderTheLabelOfItsVersion) {
    // The version-5 wrap moved into an envelope marked version 6 (which then needs a password wrap to
    // pass the check), and the version-6 wrap in an envelope marked version 5.
    auto moved_up = fixture_envelope("v5-recovery");
    moved_up.version = 6;
    moved_up.password_wrap = fixture_envelope("v6-both-wraps").password_wrap;
    auto moved_down = fixture_envelope("v6-both-wraps");
    moved_down.version = 5;
    const std::pair<const Envelope*, const char*> cases[] = {{&moved_up, "v5-recovery"},
                                                             {&moved_down, "v6-both-wraps"}};
    // Each envelope gets the key text that does belong to its wrap, so a refusal can only come
    // from the changed version. The message is that of a wrong recovery key, the same as for a
    // mistyped one.
    for (const auto& [envelope, name] : cases) {
        const auto unlocked = Session::unlock_recovery(*envelope, key_of(name));
        ASSERT_FALSE(unlocked) << name;
        EXPECT_EQ(unlocked.error(), messages::kWrongRecoveryKey);
    }
}

// The envelope is validated first, then the presence of a recovery wrap is looked at, and the text
// comes last. The cases make the order visible by having a later fault too: "nonsense" on a
// version-4 vault reports that there is no recovery key, not that the key is wrong.
TEST_F(UnlockRecovery, RefusalsInTheirOrder) {
    auto invalid = fixture_envelope("v6-both-wraps");
    // Enough to make the envelope invalid while its recovery wrap stays intact. The case then
    // passes the correct key, which must not help.
    invalid.kdf.iterations = 1;
    struct Case {
        const char* what;
        Envelope envelope;
        std::string text;
        std::string_view message;
    };
    const Case cases[] = {
        {"an invalid envelope", invalid, std::string(key_of("v6-both-wraps").view()),
         messages::kInvalidVault},
        {"version 4, before the text is looked at", fixture_envelope("v4-derived"), "nonsense",
         messages::kNoRecoveryKey},
        {"version 6 without a recovery wrap", fixture_envelope("v6-password-wrap"), "nonsense",
         messages::kNoRecoveryKey},
        {"a malformed key", fixture_envelope("v6-both-wraps"), "nonsense", messages::kWrongRecoveryKey},
        {"the correct key of another vault", fixture_envelope("v6-both-wraps"),
         std::string(key_of("v5-recovery").view()), messages::kWrongRecoveryKey},
        {"a well-formed key of no vault", fixture_envelope("v5-recovery"), std::string(kCountingKey),
         messages::kWrongRecoveryKey},
    };
    for (const auto& c : cases) {
        const auto unlocked = Session::unlock_recovery(c.envelope, secret(c.text));
        ASSERT_FALSE(unlocked) << c.what;
        EXPECT_EQ(unlocked.error(), c.message) << c.what;
    }
}

// Opens the new wrap by hand, step by step, instead of through unlock_recovery. This shows that
// the text handed to the user leads to the very key the session holds, and that the vault's kdf
// salt goes into both the wrapping key and the authenticated data of the wrap.
TEST_F(UnlockRecovery, AWrapOfTheSessionOpensWithTheTextItGives) {
    const auto envelope = fixture_envelope("v6-both-wraps");
    const auto [session, entries] = *Session::unlock_recovery(envelope, key_of("v6-both-wraps"));
    const auto [wrap, text] = *session.wrap_recovery();
    ASSERT_EQ(text.size(), 44u);
    const auto parsed = parse_recovery_key(text.view());
    ASSERT_TRUE(parsed);
    const auto wrapping_key =
        credentials::recovery_key_for_domain(parsed->span(), session.kdf().salt, labels::kRecoveryWrapV6);
    const auto key = open_key(wrapping_key.span(), wrap.iv, wrap.data,
                              wrap_aad(labels::kRecoveryWrapV6, session.kdf().salt));
    ASSERT_TRUE(key);
    EXPECT_TRUE(crypto::equal_constant_time(key->span(), session.key()));
    // A second wrap is a new secret.
    EXPECT_NE(session.wrap_recovery()->second.view(), text.view());
}

TEST(SetupRecovery, AddsAFirstWrapToAVersionSixVaultOnly) {
    using vesmar_test::kFixturePassword;
    const auto envelope = fixture_envelope("v6-password-wrap");
    const auto [session, entries] = *Session::unlock(envelope, secret(kFixturePassword));
    const auto added = session.setup_recovery(entries, envelope);
    ASSERT_TRUE(added) << added.error();
    const auto& [with_recovery, text] = *added;
    // Version, key derivation settings and password wrap stay as they were, since the password
    // must go on opening the vault through them after a recovery key is added.
    EXPECT_EQ(with_recovery.version, 6);
    EXPECT_EQ(with_recovery.kdf, envelope.kdf);
    EXPECT_EQ(with_recovery.password_wrap, envelope.password_wrap);
    ASSERT_TRUE(with_recovery.recovery);
    const auto reopened = Session::unlock_recovery(with_recovery, secret(text.view()));
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->second, entries);

    // The first of these opens with this session but already has a recovery wrap, so setup does
    // not replace an existing key. The second is refused for its form as well, as a version-5
    // envelope.
    for (const auto& refused : {with_recovery, fixture_envelope("v5-derived")}) {
        const auto again = session.setup_recovery(entries, refused);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), messages::kReplaceRecoveryWithNewKey);
    }
    // An envelope of another vault does not open with this session.
    const auto foreign = session.setup_recovery(entries, fixture_envelope("v6-empty"));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), messages::kInvalidVault);
}

} // namespace
} // namespace vesmar_core
