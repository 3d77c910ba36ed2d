// Vaults of every version made by the independent Python implementation open here and are saved again in
// the version they came in; and what our code writes opens there.

#include "tests/core/vault_fixtures.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/session.h"

#include <gtest/gtest.h>

namespace vesmar_core {
namespace {

using vesmar_test::fixture_envelope;
using vesmar_test::fixture_manifest;
using vesmar_test::kFixturePassword;
using vesmar_test::must;
using vesmar_test::python_open;
using vesmar_test::secret;

// The parameter is a fixture's name, used to fetch both its envelope and its manifest entry with
// the expected content.
class FixtureVault : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureVault, OpensWithItsPasswordAndIsSavedAgainInItsOwnForm) {
    const auto envelope = fixture_envelope(GetParam());
    const auto& expected = fixture_manifest(GetParam()).at("entries");
    const auto [session, entries] = must(Session::unlock(envelope, secret(kFixturePassword)));
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(session.kdf(), envelope.kdf);
    // The session remembers the least version it will work with. One opened from version 6 has 6,
    // while older vaults leave it at 1.
    EXPECT_EQ(session.min_version(), envelope.version == 6 ? 6 : 1);

    // The original envelope serves as the model for saving: it supplies the key settings, the
    // wraps and the version. Versions 1 to 4 are all saved as 4, so a version 2 vault comes back
    // as 4, while 5 and 6 keep their number.
    const auto saved = must(session.encrypt_like(entries, &envelope));
    EXPECT_EQ(saved.version, envelope.version <= 4 ? 4 : envelope.version);
    EXPECT_EQ(saved.kdf, envelope.kdf);
    // Wraps are carried over byte for byte, never made again.
    EXPECT_EQ(saved.recovery, envelope.recovery);
    EXPECT_EQ(saved.password_wrap, envelope.password_wrap);
    // The entries are the same, but the encrypted text must be new. The same session then opens
    // its own result, which shows that the carried-over header and wraps still fit the new data.
    EXPECT_NE(saved.data, envelope.data);
    EXPECT_EQ(must(session.open(saved)), expected);

    // Opening with our own session alone would miss a mistake made the same way in writing and
    // reading, so the other implementation has to open the saved vault too.
    const auto opened = python_open(saved, "--password", kFixturePassword);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(must(parse_json(opened.out, DuplicateKeys::Refuse)), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, FixtureVault,
                         ::testing::Values("v1-derived", "v2-derived", "v3-derived", "v4-derived",
                                           "v5-derived", "v5-password-wrap", "v5-stale-wrap",
                                           "v5-wrong-label-wrap", "v5-recovery", "v6-password-wrap",
                                           "v6-both-wraps", "v6-empty"),
                         [](const ::testing::TestParamInfo<const char*>& fixture) {
                             // gtest allows only letters, digits and underscores in a test name,
                             // so the hyphens go: v5-stale-wrap becomes v5stalewrap. The names
                             // must remain distinct after that.
                             std::string name = fixture.param;
                             std::erase(name, '-');
                             return name;
                         });

// The parameterised tests are registered under EveryVersion/FixtureVault, so a plain test may
// share the suite name.
TEST(FixtureVault, VersionFiveOpensWithItsEarlierRecoveryWrapAndKeepsIt) {
    const auto envelope = fixture_envelope("v5-recovery");
    const auto text = fixture_manifest("v5-recovery").at("recoveryKey").get<Json::string_t>();
    const auto [session, entries] = must(Session::unlock_recovery(envelope, secret(text)));
    const auto saved = must(session.encrypt_like(entries, &envelope));
    EXPECT_EQ(saved.version, 5);
    EXPECT_EQ(saved.recovery, envelope.recovery);
    // The recovery key is tried on the saved vault, not just the original, because a wrap kept
    // byte for byte is of use only if the new data is still encrypted under the key it holds.
    EXPECT_EQ(must(Session::unlock_recovery(saved, secret(text))).second, entries);
}

// A vault after a credential change, as our code writes it: version 6 with both wraps.
const credentials::CredentialRotation& our_vault() {
    // Made once, on first use, and shared by the tests below. The password and the recovery key
    // are thus tried on the same envelope, and the returned reference stays valid until the
    // program ends.
    static const auto value = must(Session::rotate(fixture_manifest("v5-recovery").at("entries"),
                                                   secret("ons eigen wachtwoord \u00E9\u00E9n")));
    return value;
}

TEST(PythonOpensOurVault, WithNothingButThePassword) {
    const auto& vault = our_vault();
    const auto opened = python_open(vault.envelope, "--password", "ons eigen wachtwoord \u00E9\u00E9n");
    ASSERT_EQ(opened.status, 0) << opened.err;
    // The exit status alone does not tell which way the vault was opened, so the route is read
    // from the error output.
    EXPECT_NE(opened.err.find("opened by password wrap"), std::string::npos) << opened.err;
    EXPECT_EQ(must(parse_json(opened.out, DuplicateKeys::Refuse)), vault.entries);

    // Differs from the right password only in its two accented letters, so the refusal shows that
    // é and e are kept apart.
    const auto refused = python_open(vault.envelope, "--password", "ons eigen wachtwoord een");
    EXPECT_EQ(refused.status, 1);
}

TEST(PythonOpensOurVault, WithNothingButTheRecoveryKeyText) {
    const auto& vault = our_vault();
    const auto opened = python_open(vault.envelope, "--recovery-key", vault.recovery_key.view());
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_NE(opened.err.find("opened by recovery key"), std::string::npos) << opened.err;
    EXPECT_EQ(must(parse_json(opened.out, DuplicateKeys::Refuse)), vault.entries);
}

TEST(PythonOpensOurVault, ANewVaultWithItsPassword) {
    // The password ends in a character outside the Basic Multilingual Plane, four bytes in UTF-8,
    // so both sides must turn such text into the same bytes. A new vault holds an empty array, not
    // null.
    const auto [session, envelope] = must(Session::create_hardened(secret("nieuwe kluis \U0001F511")));
    const auto opened = python_open(envelope, "--password", "nieuwe kluis \U0001F511");
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(must(parse_json(opened.out, DuplicateKeys::Refuse)), Json::array());
}

} // namespace
} // namespace vesmar_core
