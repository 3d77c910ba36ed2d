// The editor draft's hand-off to a new vault key during a credential change, run directly on an App:
// its caller, the credential commit, holds the session table and passes both sessions. And the keys
// typed into an open draft, which take what they need of it from what this process wrote last, for as
// long as nothing else has replaced the file.

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/drafts.h"
#include "app/src/drafts/handoffs.h"
#include "app/src/drafts/images.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/support/file_bytes.h"
#include "tests/support/platform/faulty_files.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

// Stores the status first, so an expression that writes files runs once though its result is used
// twice. ASSERT_TRUE returns from the function around it, which must therefore return void; inside
// a lambda or `replace_with` it leaves just that function, and the test goes on with the failure
// recorded.
#define ASSERT_OK(status)                                                                                    \
    do {                                                                                                     \
        const auto answer = (status);                                                                        \
        ASSERT_TRUE(answer) << answer.error();                                                               \
    } while (false)

namespace {

namespace drafts = vesmar_app::drafts;
using vesmar_core::Json;
using vesmar_core::Session;

constexpr std::string_view kForeign = "Dit bestand is beschadigd of hoort bij een andere kluis.";
constexpr std::string_view kDraftId = "6f1c2a3e-8d4b-4c5a-9e6f-7a8b9c0d1e2f";
constexpr std::string_view kOtherDraftId = "0b0e6b4e-2f35-4bd2-9a53-2b4a1b0d3c11";

std::string picture_base64() {
    const std::string bytes = vesmar_test::file_bytes(VESMAR_FIXTURES_DIR "/picture-100x80.jpg");
    return vesmar_core::encode_base64(vesmar_core::crypto::as_bytes(bytes));
}

// Equal arguments build equal JSON, so a test states what it expects by calling this again.
// Without a picture the `image` key is absent, not null.
Json snapshot(std::string_view title, bool with_picture) {
    Json draft = Json::object();
    draft["title"] = std::string(title);
    draft["type"] = "login";
    draft["fields"] = Json::object();
    draft["username"] = "anna";
    draft["password"] = "hunter2";
    draft["url"] = "";
    draft["notes"] = "";
    draft["favorite"] = false;
    if (with_picture) {
        Json image = Json::object();
        image["mime"] = "image/jpeg";
        image["width"] = 100u;
        image["height"] = 80u;
        image["data"] = picture_base64();
        draft["image"] = std::move(image);
    }
    Json out = Json::object();
    out["draft"] = std::move(draft);
    out["originalId"] = nullptr;
    out["chosen"] = true;
    return out;
}

std::string text_of(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

// A session of a new vault key, open in `app`.
std::string open_session(vesmar_app::App& app) {
    // Opens with an empty envelope and no entries, as the draft tests work with the session's key
    // and not with its vault. The function returns a value, so it can't use ASSERT_TRUE: a failed
    // opening is recorded and gives an empty id.
    auto opened =
        vesmar_app::open_vault(app.sessions, app.sessions.lock_epoch.load(), Session::random_generation(),
                               vesmar_core::Envelope{}, Json::array());
    EXPECT_TRUE(opened);
    return opened ? opened->key : std::string();
}

class DraftRotationTest : public ::testing::Test {
protected:
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path()};
    vesmar_app::App& app = device.app;
    // The key the draft moves to. It belongs to no session of `app` until a test opens a vault
    // with it, so `copy` hands it over directly.
    Session next = Session::random_generation();
    std::string session_id;

    void SetUp() override { session_id = open_session(app); }

    std::filesystem::path record_path() { return *vesmar_app::private_record_path(app.record_home()); }

    // As the commit calls it: under the session table, with the base session taken from it.
    vesmar_core::Status copy() {
        return vesmar_app::with_session(app.sessions, session_id, [&](const Session& base) {
            return drafts::copy_for_rotation(app.draft_parts(), base, next);
        });
    }

    // The draft's file name is derived from the session's draft key, so this looks at one key's
    // file alone. Nullopt means that there is no file, or that reading failed, in which case the
    // test has failed as well.
    std::optional<drafts::File> file_under(const Session& session) {
        auto file = drafts::read_at(app.platform.files, record_path(), drafts::draft_key(session));
        EXPECT_TRUE(file) << file.error();
        return file ? *file : std::nullopt;
    }

    // The prefix "draft-" also counts the "draft-image-" files: one draft with one picture,
    // present under two keys, gives 4 for the first and 2 for the second.
    std::size_t files_named(std::string_view prefix) {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            count += entry.path().filename().string().starts_with(prefix) ? 1u : 0u;
        }
        return count;
    }

    template <class Work> auto on_base(Work work) {
        return vesmar_app::with_session(app.sessions, session_id, work);
    }
};

TEST_F(DraftRotationTest, AnOpenDraftIsReadableOnlyUnderTheNewKey) {
    const std::string id(kDraftId);
    ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("Eerst", true)));
    // The jump to 7 makes a copy that restarts its numbering show up below.
    ASSERT_OK(drafts::save_draft(app.draft_parts(), session_id, id, 7, snapshot("Bijna", true)));
    // Kept from before the copy, to compare with the old file afterwards. A missing file falls
    // back to a default File, which the assertion on `before` catches.
    std::string before;
    ASSERT_OK(on_base([&](const Session& base) -> vesmar_core::Status {
        before = file_under(base).value_or(drafts::File{}).sealed.data;
        return {};
    }));
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(copy());

    auto moved = file_under(next);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, id);
    EXPECT_EQ(moved->revision, 7u);
    EXPECT_FALSE(moved->closed);
    EXPECT_EQ(files_named("draft-image-"), 2u) << "the picture again, under its name for the new key";
    EXPECT_EQ(files_named("draft-"), 4u) << "the old files stay";

    // The new key opens the copy and finds the picture; the old key opens neither the copy's content
    // nor its picture.
    auto stored = drafts::open_content(drafts::draft_key(next), *moved, "not json");
    ASSERT_TRUE(stored) << stored.error();
    auto expanded =
        drafts::expanded_snapshot_at(app.platform.files, record_path(), drafts::draft_key(next), *stored);
    ASSERT_TRUE(expanded) << expanded.error();
    EXPECT_EQ(*expanded, snapshot("Bijna", true));
    ASSERT_OK(on_base([&](const Session& base) -> vesmar_core::Status {
        auto foreign = drafts::open_content(drafts::draft_key(base), *moved, "not json");
        EXPECT_FALSE(foreign);
        EXPECT_EQ(foreign ? "" : foreign.error(), kForeign);
        // Tries the picture separately: `stored` was already opened with the new key, so a failure
        // here comes from the image file and not from the draft's content.
        auto picture =
            drafts::expanded_snapshot_at(app.platform.files, record_path(), drafts::draft_key(base), *stored);
        EXPECT_FALSE(picture);
        EXPECT_EQ(picture ? "" : picture.error(), kForeign);
        auto old = file_under(base);
        EXPECT_TRUE(old && old->sealed.data == before) << "the old draft is left as it was";
        return {};
    }));

    // A session of the new key is offered the draft with its revision, and only that session.
    vesmar_app::clear_sessions(app.sessions);
    // `next` is moved into the app here, so `file_under(next)` has no use after this line; the
    // draft is read through the new session instead.
    auto reopened = vesmar_app::open_vault(app.sessions, app.sessions.lock_epoch.load(), std::move(next),
                                           vesmar_core::Envelope{}, Json::array());
    ASSERT_TRUE(reopened);
    auto offered = drafts::read_draft(app.draft_parts(), reopened->key);
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_EQ(text_of(offered->at("id")), id);
    EXPECT_EQ(offered->at("revision"), 7u);
    EXPECT_EQ(offered->at("snapshot"), snapshot("Bijna", true));
}

TEST_F(DraftRotationTest, NoDraftOrAClosedOneIsNotCarriedOver) {
    ASSERT_TRUE(copy());
    EXPECT_EQ(files_named("draft-"), 0u);
    const std::string id(kDraftId);
    ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("Weg", false)));
    ASSERT_OK(drafts::discard_draft(app.draft_parts(), id));
    ASSERT_TRUE(copy());
    EXPECT_FALSE(file_under(next));
    // Discarding keeps a file with the closed mark under the old key, which is the one counted
    // here. A copy under the new key would make it 2.
    EXPECT_EQ(files_named("draft-"), 1u);
}

TEST_F(DraftRotationTest, ADraftThatDoesNotOpenStopsTheChange) {
    const std::string id(kDraftId);
    ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("Kapot", false)));
    // Content that opens but is no JSON text, then content that does not open at all.
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::string_view>>{
             {"{\"draft\":", "Het concept is beschadigd. Je kluis is niet gewijzigd."}, {"", kForeign}}) {
        ASSERT_OK(on_base([&](const Session& base) -> vesmar_core::Status {
            // Both rounds overwrite the sealed part of the base session's file and keep its id and
            // revision. The first seals cut-off JSON under the right key, so it opens and then
            // fails to parse. The second, picked by `content.empty()`, seals valid JSON under the
            // key of `next` but stores it under the base session's name, so opening fails.
            auto file = *file_under(base);
            const auto key = content.empty() ? drafts::draft_key(next) : drafts::draft_key(base);
            file.sealed = *drafts::seal_content(key, content.empty() ? "null" : content);
            return vesmar_app::atomic_json(app.platform.files,
                                           drafts::path_at(record_path(), drafts::draft_key(base)), file);
        }));
        auto copied = copy();
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error(), expected);
        EXPECT_FALSE(file_under(next)) << "nothing is written under the new key";
    }
}

// Every key of the editor is a save of the next revision; its files go through a counter.
class DraftKeysTest : public ::testing::Test {
protected:
    vesmar_test::TempFolder folder;
    // Wrapped by `files`, which the device uses, so the members must be declared in this order:
    // real, files, device. Writes that stand for another writer go through `real` directly and
    // thus past both the counter and the App.
    vesmar_app::platform::SystemFiles real;
    vesmar_app::platform::FaultyFiles files{real};
    vesmar_test::Device device{folder.path(), files};
    vesmar_app::App& app = device.app;
    std::string session_id;
    const std::string id{kDraftId};

    void SetUp() override { session_id = open_session(app); }

    std::filesystem::path draft_path() {
        return *vesmar_app::with_session(app.sessions, session_id, [&](const Session& session) {
            return vesmar_core::Result<std::filesystem::path>(drafts::path_at(
                *vesmar_app::private_record_path(app.record_home()), drafts::draft_key(session)));
        });
    }

    // What another writer puts under the draft's name, sealed under the same key, as the program writes.
    void replace_with(const std::string& other_id, std::uint64_t revision, bool closed) {
        // Found before the callback below, because `draft_path` enters the session table itself
        // and would do so a second time from inside it.
        const auto path = draft_path();
        ASSERT_OK(vesmar_app::with_session(app.sessions, session_id, [&](const Session& session) {
            auto sealed = drafts::seal_content(drafts::draft_key(session), "null");
            if (!sealed) {
                return vesmar_core::Status(std::unexpected(sealed.error()));
            }
            return vesmar_app::atomic_json(real, path,
                                           drafts::File{other_id, revision, closed, std::move(*sealed)});
        }));
    }
};

TEST_F(DraftKeysTest, AKeyReadsNothingOfTheDraftThisProcessJustWrote) {
    for (const bool with_picture : {false, true}) {
        SCOPED_TRACE(with_picture ? "with a picture" : "without a picture");
        ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("", with_picture)));
        files.arm(std::nullopt);
        // Revision n has n times K as its title, so the three saves end with KKK at revision 3,
        // which the read below must return.
        for (std::uint64_t revision = 1; revision <= 3; ++revision) {
            ASSERT_OK(drafts::save_draft(app.draft_parts(), session_id, id, revision,
                                         snapshot(std::string(revision, 'K'), with_picture)));
        }
        EXPECT_EQ(files.calls(vesmar_app::platform::CallKind::Read), 0u);
        auto offered = drafts::read_draft(app.draft_parts(), session_id);
        ASSERT_TRUE(offered) << offered.error();
        EXPECT_EQ(offered->at("revision"), 3u);
        EXPECT_EQ(offered->at("snapshot"), snapshot("KKK", with_picture));
        // The next pass begins `id` again. Ending this one with a different draft means that it
        // starts from that draft's file and not from a closed one with the same id.
        ASSERT_OK(drafts::discard_draft(app.draft_parts(), id));
        ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, std::string(kOtherDraftId),
                                      snapshot("", false)));
    }
}

TEST_F(DraftKeysTest, AKeyAfterAnotherWriterReplacedTheFileFollowsTheFile) {
    const std::string other(kOtherDraftId);
    struct Case {
        const char* name;
        std::function<void()> change;
        std::optional<std::string_view> refusal; // otherwise the key is ignored and the file left alone
    };
    // Before each change the file holds `id` at revision 1, and the key that follows is revision
    // 2. Another id, a closed mark or revision 9 makes that key out of date: it succeeds without
    // writing. A removed file, or one that is no draft, gives an error instead.
    const std::vector<Case> cases = {
        {"another editor's draft", [&] { replace_with(other, 0, false); }, std::nullopt},
        {"this draft closed elsewhere", [&] { replace_with(id, 1, true); }, std::nullopt},
        {"a later revision of this draft", [&] { replace_with(id, 9, false); }, std::nullopt},
        {"this draft closed by this process",
         [&] { ASSERT_OK(drafts::discard_draft(app.draft_parts(), id)); }, std::nullopt},
        {"the file removed", [&] { std::filesystem::remove(draft_path()); }, "Dit concept is gesloten."},
        {"a file that is no draft",
         [&] { ASSERT_OK(vesmar_app::atomic_json_text(real, draft_path(), "{}")); },
         "Het concept is beschadigd."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The case before may have left a closed `id`, no file, or a file that is no draft.
        // Beginning another draft first puts `id` on the same footing in each case.
        ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, other, snapshot("", false)));
        ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("", false)));
        // Gives this process a write of its own to remember, which `change` then makes outdated.
        // Without it the key would not test whether a remembered draft is compared with the file.
        ASSERT_OK(drafts::save_draft(app.draft_parts(), session_id, id, 1, snapshot("K", false)));
        each.change();
        const bool present = std::filesystem::exists(draft_path());
        const std::string before = present ? vesmar_test::file_bytes(draft_path().string()) : "";
        auto answer = drafts::save_draft(app.draft_parts(), session_id, id, 2, snapshot("Ke", false));
        if (each.refusal) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), *each.refusal);
        } else {
            EXPECT_TRUE(answer) << answer.error();
        }
        // Compared both ways: a key must not bring back a removed file, nor remove one that is
        // there.
        EXPECT_EQ(std::filesystem::exists(draft_path()), present);
        if (present) {
            EXPECT_EQ(vesmar_test::file_bytes(draft_path().string()), before) << "the key wrote nothing";
        }
    }
}

} // namespace
