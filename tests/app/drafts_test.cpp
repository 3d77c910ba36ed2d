// The editor draft's hand-off to a new vault key during a credential change, run directly on an App:
// its caller, the credential commit, holds the session table and passes both sessions.

#include "app/src/drafts/draft_file.h"
#include "app/src/drafts/drafts.h"
#include "app/src/drafts/handoffs.h"
#include "app/src/drafts/images.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/support/file_bytes.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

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

std::string picture_base64() {
    const std::string bytes = vesmar_test::file_bytes(VESMAR_FIXTURES_DIR "/picture-100x80.jpg");
    return vesmar_core::encode_base64(vesmar_core::crypto::as_bytes(bytes));
}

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

class DraftRotationTest : public ::testing::Test {
protected:
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path()};
    vesmar_app::App& app = device.app;
    Session next = Session::random_generation();
    std::string session_id;

    void SetUp() override {
        auto opened =
            vesmar_app::open_vault(app.sessions, app.sessions.lock_epoch.load(), Session::random_generation(),
                                   vesmar_core::Envelope{}, Json::array());
        ASSERT_TRUE(opened);
        session_id = opened->key;
    }

    std::filesystem::path record_path() { return *vesmar_app::private_record_path(app.record_home()); }

    // As the commit calls it: under the session table, with the base session taken from it.
    vesmar_core::Status copy() {
        return vesmar_app::with_session(app.sessions, session_id, [&](const Session& base) {
            return drafts::copy_for_rotation(app.draft_parts(), base, next);
        });
    }

    std::optional<drafts::File> file_under(const Session& session) {
        auto file = drafts::read_at(app.platform.files, record_path(), drafts::draft_key(session));
        EXPECT_TRUE(file) << file.error();
        return file ? *file : std::nullopt;
    }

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
    ASSERT_OK(drafts::save_draft(app.draft_parts(), session_id, id, 7, snapshot("Bijna", true)));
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
    EXPECT_EQ(files_named("draft-"), 1u);
}

TEST_F(DraftRotationTest, ADraftThatDoesNotOpenStopsTheChange) {
    const std::string id(kDraftId);
    ASSERT_OK(drafts::begin_draft(app.draft_parts(), session_id, id, snapshot("Kapot", false)));
    // Content that opens but is no JSON text, then content that does not open at all.
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::string_view>>{
             {"{\"draft\":", "Het concept is beschadigd. Je kluis is niet gewijzigd."}, {"", kForeign}}) {
        ASSERT_OK(on_base([&](const Session& base) -> vesmar_core::Status {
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

} // namespace
