// What AutoFill is given or decrypts leaves nothing readable behind: the master password and a given vault
// key on every outcome, the key of a session dropped on failure, the decrypted list with every copy of a
// password read from it, and the password it hands out once the host lets go of it.
#include "tests/core/autofill_vaults.h"
#include "tests/core/vault_fixtures.h"
#include "tests/core/wipe/zero_when_freed.h"
#include "vesmar-core/src/autofill/autofill.h"

#include <gtest/gtest.h>
#include <optional>

namespace vesmar_core::autofill {
namespace {

using freed_memory_probe::zero_when_freed;
using Kind = ServiceIdentifier::Kind;

// The byte pattern searched for in freed memory, so it has to differ from the master password and
// other fixture text.
constexpr std::string_view kItemPassword = "wachtwoord-dat-nergens-mag-achterblijven";
constexpr std::string_view kId = "0b9e1c2a-7d4f-4c1e-9a3b-5f6e7d8c9b0a";

// Matches the address of the items below; with another domain the successful lookups would find
// nothing.
const std::vector<ServiceIdentifier> kBankSite = {{Kind::Domain, "bank.example"}};

// A list that cannot be dumped gives empty text. The returned string is an ordinary one, so the
// item password in it is not wiped.
std::string list_text(const Json& list) {
    const auto out = dump_compact(list);
    return out ? std::string(out->data(), out->size()) : std::string();
}

// Both envelopes are sealed with the session of one vault, so the same key decrypts either and the
// difference in outcome comes from the list inside.
class AutoFillWipe : public ::testing::Test {
protected:
    AutoFillWipe()
        : vault_(autofill_vaults::make_vault(Json::array())),
          readable_(autofill_vaults::sealed_with(
              vault_.session, vault_.envelope,
              list_text(Json::array({autofill_vaults::item(kId, "https://bank.example", kItemPassword)})))),
          // Two items of one id: read up to the second, then refused.
          unreadable_(autofill_vaults::sealed_with(
              vault_.session, vault_.envelope,
              list_text(Json::array({autofill_vaults::item(kId, "https://bank.example", kItemPassword),
                                     autofill_vaults::item(kId, "https://bank.example", kItemPassword)})))) {}

    // Declared first because members are built in this order and the two envelopes are sealed with
    // its session.
    credentials::CredentialRotation vault_;
    Envelope readable_;
    Envelope unreadable_;
};

TEST_F(AutoFillWipe, NoFreedBlockStillHoldsAPasswordOfTheList) {
    // Starts after the fixture is built, since building it put the same password in plain strings
    // and Json.
    freed_memory_probe::search_freed_blocks_for(kItemPassword);
    {
        const auto listed = matching_passwords(vault_.session, readable_, kBankSite);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->size(), 1u);
        const auto handed = select_matching_password(vault_.session, readable_, kBankSite, kId);
        ASSERT_TRUE(handed);
        // Compared inside `EXPECT_TRUE` because `EXPECT_EQ` would print the password on failure.
        EXPECT_TRUE(handed->password.view() == kItemPassword);
        EXPECT_FALSE(matching_passwords(vault_.session, unreadable_, kBankSite));
        EXPECT_FALSE(select_matching_password(vault_.session, unreadable_, kBankSite, kId));
        // Gets a copy of the key, as the call consumes what it is given and the fixture's session
        // must keep its own.
        EXPECT_FALSE(unlock_device_key(unreadable_, SecretBytes(vault_.session.key()), kBankSite));
    }
    // Checked after the inner scope closes, so the blocks of `listed` and `handed` have been freed
    // too.
    EXPECT_FALSE(freed_memory_probe::pattern_seen());
}

TEST_F(AutoFillWipe, AHandedOutPasswordIsZeroWhenReleased) {
    // An optional lets the test choose the moment of release: `reset` runs inside the callback,
    // while the address to watch is read beforehand.
    std::optional<Credential> handed(
        vesmar_test::must(select_matching_password(vault_.session, readable_, kBankSite, kId)));
    EXPECT_TRUE(
        zero_when_freed(handed->password.view().data(), kItemPassword.size(), [&] { handed.reset(); }));
}

TEST_F(AutoFillWipe, TheMasterPasswordIsZeroOnEveryOutcome) {
    // Made with the same password as the fixture, so its refusal in the table cannot be put down
    // to a wrong password.
    const auto older = Session::create(SecretText(autofill_vaults::kPassword));
    ASSERT_TRUE(older);
    struct Case {
        const char* name;
        const Envelope* envelope;
        std::string_view password;
        bool opens;
    };
    const Case cases[] = {
        {"right password", &readable_, autofill_vaults::kPassword, true},
        {"wrong password", &readable_, "een ander wachtwoord van de proef", false},
        {"unreadable list", &unreadable_, autofill_vaults::kPassword, false},
        {"version 5", &older->second, autofill_vaults::kPassword, false},
    };
    for (const auto& c : cases) {
        SecretText password(c.password);
        // Taken before the move, after which `password` may no longer point to this block.
        const auto* block = password.view().data();
        EXPECT_TRUE(zero_when_freed(block, c.password.size(), [&] {
            // The result is an unnamed temporary, destroyed at the end of this statement and so
            // still inside the callback.
            EXPECT_EQ(unlock_password(*c.envelope, std::move(password), kBankSite).has_value(), c.opens);
        })) << c.name;
    }
}

TEST_F(AutoFillWipe, AGivenVaultKeyIsZeroOnEveryOutcome) {
    const auto older = Session::create(SecretText(autofill_vaults::kPassword));
    ASSERT_TRUE(older);
    // Key and list stay right and just the format text differs, so this row fails on the envelope
    // itself.
    auto broken = readable_;
    broken.format = "iets anders";
    struct Case {
        const char* name;
        const Envelope* envelope;
        bool right_key;
        bool opens;
    };
    const Case cases[] = {
        // Taken into the session, and wiped with it when the result goes.
        {"right key", &readable_, true, true},
        {"wrong key", &readable_, false, false},
        {"unreadable list", &unreadable_, true, false},
        {"envelope that fails its check", &broken, true, false},
        {"version 5", &older->second, true, false},
    };
    for (const auto& c : cases) {
        // A new key per row, because the call takes it over. The wrong one is 32 random bytes, the
        // length watched below, and has no realistic chance of equalling the real key.
        auto key = c.right_key ? SecretBytes(vault_.session.key()) : crypto::random_secret(32);
        const auto* block = key.data();
        EXPECT_TRUE(zero_when_freed(block, 32, [&] {
            // Keeping the result in a variable outside the callback would hold the session, and
            // with it the right key, past the check.
            EXPECT_EQ(unlock_device_key(*c.envelope, std::move(key), kBankSite).has_value(), c.opens);
        })) << c.name;
    }
}

} // namespace
} // namespace vesmar_core::autofill
