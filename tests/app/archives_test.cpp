// Reserve copies: opening each shape, a protected copy behind an earlier master password, and carrying
// the copies over to a new vault key.
#include "app/src/credentials/archives.h"
#include "tests/support/platform/manual_clock.h"
#include "vesmar-core/src/credentials/credentials.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using vesmar_app::credentials::archive_with_password;
using vesmar_app::credentials::carry_archives;
using vesmar_app::credentials::open_archive;
using vesmar_app::credentials::protect_archive;
using vesmar_core::Envelope;
using vesmar_core::Json;
using vesmar_core::SecretText;
using vesmar_core::Session;

// The tests compare these messages in full, so a change of wording in the code under test has to
// be made here too.
constexpr std::string_view kInvalidCopy = "Ongeldige reservekopie.";
constexpr std::string_view kForeign = "Dit bestand is beschadigd of hoort bij een andere kluis.";
const std::string kOldPassword = "the first master password";
const std::string kNewPassword = "the second master password";

// One vault before a change of master password and after it, made once: every unlock costs a key
// derivation of 600,000 rounds.
struct Vaults {
    // The old and new sessions belong to one vault on either side of a password change; the other
    // is an unrelated vault, used wherever a key must not fit.
    Vaults() {
        auto created = Session::create_hardened(SecretText(kOldPassword));
        old_session.emplace(std::move(created->first));
        old_envelope = created->second;
        auto rotation =
            old_session->change_password(old_envelope, SecretText(kOldPassword), SecretText(kNewPassword));
        new_session.emplace(std::move(rotation->session));
        new_envelope = rotation->envelope;
        auto other = Session::create_hardened(SecretText("a vault of its own entirely"));
        other_session.emplace(std::move(other->first));
        other_envelope = other->second;
    }
    // Optionals, because the sessions are moved in from results that exist only once the
    // constructor's body runs.
    std::optional<Session> old_session, new_session, other_session;
    Envelope old_envelope, new_envelope, other_envelope;
};

// Built at the first call and shared from then on; const, so that one test cannot alter what the
// next one reads.
const Vaults& vaults() {
    static const Vaults kVaults;
    return kVaults;
}

// The date is a text of digits, not a number. Tests that need another date, or none, change the
// returned copy.
Json plain_copy(const Envelope& envelope) {
    Json copy = Json::object();
    copy["createdAt"] = "1765000000000";
    copy["envelope"] = envelope.to_value();
    return copy;
}

TEST(Archives, PlainCopiesOpenWithoutTheSessionAndMalformedOnesAreRefused) {
    const auto& v = vaults();
    // The session is deliberately another vault's: a plain copy yields its envelope without the
    // key having to match.
    auto opened = open_archive(*v.other_session, plain_copy(v.old_envelope));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, v.old_envelope);
    // This one has the shape of a copy and only its envelope's data is bad, so it is refused with
    // the envelope's own message instead of the one for malformed copies.
    Json broken_envelope = plain_copy(v.old_envelope);
    broken_envelope["envelope"]["data"] = "not base64";
    for (const Json& element : {Json("a string"), Json(nullptr), Json::object(), Json::array(),
                                Json::parse(R"({"envelope":{"format":1}})"),
                                Json::parse(R"({"retiredEnvelope":"sealed?","envelope":null})")}) {
        EXPECT_EQ(open_archive(*v.old_session, element).error(), kInvalidCopy) << element.dump();
    }
    EXPECT_EQ(open_archive(*v.old_session, broken_envelope).error(),
              "Ongeldige of beschadigde Vesmar-kluis.");
}

TEST(Archives, AProtectedCopyFollowsItsVaultKeyOrAnEarlierPassword) {
    const auto& v = vaults();
    // The copy holds the old envelope but is locked with the new session and the new envelope, so
    // it is the new password that opens it further down.
    auto copy = protect_archive(*v.new_session, v.new_envelope, v.old_envelope, Json(nullptr));
    ASSERT_TRUE(copy.has_value()) << copy.error();
    // The 17 characters are the opening brace, the quoted key and its colon: archiveUnlock has to
    // come first in the written text.
    EXPECT_EQ(copy->dump().substr(0, 17), R"({"archiveUnlock":)");
    EXPECT_TRUE((*copy)["createdAt"].is_null());
    EXPECT_EQ(open_archive(*v.new_session, *copy), v.old_envelope);
    // A protected copy takes precedence over a plain envelope beside it.
    Json both = *copy;
    both["envelope"] = v.other_envelope.to_value();
    EXPECT_EQ(open_archive(*v.new_session, both), v.old_envelope);

    // Without the right key, open_archive reports a foreign file, whereas archive_with_password
    // called with no password says that an earlier one is needed.
    EXPECT_EQ(open_archive(*v.other_session, *copy).error(), kForeign);
    EXPECT_EQ(archive_with_password(*v.other_session, *copy, std::nullopt).error(),
              "Deze reservekopie is beschermd met een eerder hoofdwachtwoord.");
    EXPECT_EQ(archive_with_password(*v.other_session, *copy, SecretText(kNewPassword)), v.old_envelope);
    // The old password fails even though the old envelope is what lies inside: what counts is the
    // envelope the copy was protected with.
    EXPECT_FALSE(archive_with_password(*v.other_session, *copy, SecretText(kOldPassword)).has_value());
    // An unlocking envelope whose items are not the empty list is no copy of ours.
    Json stuffed = *copy;
    // Sealed with the old session and the old envelope's password wrap, so that the old password
    // does unlock it. The refusal below then comes from the item in the list and not from a wrong
    // password.
    auto with_items =
        v.old_session->seal(Json::parse(R"([{"id":"0b0e6b4e-2f35-4bd2-9a53-2b4a1b0d3c11",
        "title":"Bank","username":"","password":"","url":"","notes":"","createdAt":"2026-12-05T09:04:07Z",
        "updatedAt":"2026-12-05T09:04:07Z","favorite":false}])"),
                            v.old_envelope.version, v.old_envelope.recovery, v.old_envelope.password_wrap);
    ASSERT_TRUE(with_items.has_value()) << with_items.error();
    stuffed["archiveUnlock"] = with_items->to_value();
    EXPECT_EQ(archive_with_password(*v.other_session, stuffed, SecretText(kOldPassword)).error(),
              kInvalidCopy);
}

TEST(Archives, CarryingOverReprotectsWhatTheOldKeyReachesAndKeepsTheRest) {
    const auto& v = vaults();
    vesmar_app::ManualClock clock;
    // The three plain copies differ in date and marks but hold the same envelope, so the loop
    // below can expect one result for all of them.
    Json restore = plain_copy(v.other_envelope);
    restore["reason"] = "backup-restore";
    restore["createdAt"] = "2026-12-05T09:04:07Z";
    Json undated = plain_copy(v.other_envelope);
    undated.erase("createdAt");
    // Saved to a file before the change: sealed again under the new key, it stays saved.
    undated["saved"] = true;
    // Protected under the old key, and one whose unlocking envelope is of another vault.
    auto own = protect_archive(*v.old_session, v.old_envelope, v.other_envelope, Json("0"));
    auto foreign = protect_archive(*v.other_session, v.other_envelope, v.old_envelope, Json("1"));
    ASSERT_TRUE(own && foreign);
    const Json stored = Json::array({plain_copy(v.other_envelope), restore, undated, *own, *foreign});

    auto carried =
        carry_archives(*v.old_session, *v.new_session, v.new_envelope, stored, v.old_envelope, clock);
    ASSERT_TRUE(carried.has_value()) << carried.error();
    // Five stored copies plus one that carry_archives appends: the vault's own envelope from
    // before the change.
    ASSERT_EQ(carried->size(), 6U);
    // Dates are carried over as they stand, in either notation, and the undated copy ends up with
    // null.
    const std::vector<Json> created = {"1765000000000", "2026-12-05T09:04:07Z", nullptr, "0"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& copy = (*carried)[i];
        EXPECT_FALSE(copy.contains("reason")) << i;
        // No plain envelope may remain beside the protected one, and the new session alone must
        // open the result.
        EXPECT_FALSE(copy.contains("envelope")) << i;
        EXPECT_EQ(copy["createdAt"], created[i]) << i;
        EXPECT_EQ(open_archive(*v.new_session, copy), v.other_envelope) << i;
        EXPECT_EQ(vesmar_app::credentials::saved_to_file(copy), i == 2) << i;
    }
    // Order is kept: the foreign copy is still fifth, equal to what was stored, and the appended
    // one comes last with a date filled in.
    EXPECT_EQ((*carried)[4], *foreign);
    EXPECT_EQ(open_archive(*v.new_session, (*carried)[5]), v.old_envelope);
    EXPECT_TRUE((*carried)[5]["createdAt"].is_string());

    // One element that is no copy at all fails the whole change.
    const Json with_string = Json::array({plain_copy(v.other_envelope), "not a copy"});
    EXPECT_EQ(
        carry_archives(*v.old_session, *v.new_session, v.new_envelope, with_string, v.old_envelope, clock)
            .error(),
        kInvalidCopy);
}

TEST(Archives, RoomIsMadeOnlyFromCopiesSavedToAFile) {
    using vesmar_app::credentials::make_room;
    // Each copy is numbered with the array's size before it is added, so "n" is its original
    // position and still tells which copies are left after a removal.
    const auto copies = [](std::string_view marks) {
        Json out = Json::array();
        for (const char mark : marks) {
            out.push_back(mark == 's' ? Json{{"n", out.size()}, {"saved", true}} : Json{{"n", out.size()}});
        }
        return out;
    };
    const auto numbers = [](const Json& archives) {
        std::vector<std::size_t> out;
        for (const Json& copy : archives) {
            out.push_back(copy.at("n").get<std::size_t>());
        }
        return out;
    };
    struct Case {
        // One letter per copy, in stored order.
        std::string_view marks; // 's' saved, 'u' not
        std::size_t adding;
        bool room;
        // The numbers expected to remain, in order; after a refusal that is the whole list.
        std::vector<std::size_t> left;
    };
    // The limit is ten copies, counting those to be added. With ten stored, saved ones at 2 and 9,
    // adding one drops only number 2 and adding two drops both. Adding three would take a third
    // saved copy, so nothing is removed at all.
    const std::vector<Case> cases = {
        {"uuuuuuuuu", 1, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"uuuuuuuuuu", 1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"uusuuuuuus", 1, true, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
        {"uusuuuuuus", 2, true, {0, 1, 3, 4, 5, 6, 7, 8}},
        {"uusuuuuuus", 3, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Past ten after a credential change: saved copies go first, the unsaved ones never.
        {"ssuuuuuuuuu", 1, true, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"suuuuuuuuuu", 1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"ssssuuuuuuu", 2, true, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"s", 10, true, {}},
    };
    for (const auto& c : cases) {
        // make_room edits the list in place, so the list is checked after a refusal too, to show
        // that it was left whole.
        Json archives = copies(c.marks);
        EXPECT_EQ(make_room(archives, c.adding), c.room) << c.marks << " + " << c.adding;
        EXPECT_EQ(numbers(archives), c.left) << c.marks << " + " << c.adding;
    }
}

} // namespace
