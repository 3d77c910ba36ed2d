// A sync that found nothing new answers the next poll from what it remembered, and only while every
// file it rested on stands unchanged: after each change that a run reading the folder would see, the
// answer is that run's.

#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_core::Json;

// A device with a vault of the known key in a connected folder, synced once.
struct Quiet {
    vesmar_test::TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path shared = temp.path() / "shared";
    fs::path nodes_folder = shared / drive::kDataFolder;
    std::unique_ptr<vesmar_test::Device> device;
    vesmar_test::KnownVault sealer;
    std::string key;

    Quiet() {
        fs::create_directories(data);
        fs::create_directories(shared);
        device = std::make_unique<vesmar_test::Device>(data);
        vesmar_app::Record first;
        first.envelope = sealer.envelope("eerste");
        EXPECT_TRUE(vesmar_app::write_record(app().record_home(), app().sessions, first, std::nullopt));
        EXPECT_TRUE(vesmar_app::atomic_json(app().platform.files,
                                            drive::config_path(app().record_home()).value(),
                                            drive::connect_folder(shared)));
        auto opened =
            vesmar_app::open_vault(app().sessions, app().sessions.lock_epoch.load(),
                                   vesmar_test::KnownVault().session, *first.envelope, Json::array());
        EXPECT_TRUE(opened);
        key = opened->key;
        EXPECT_EQ(answer(), "synced");
    }

    vesmar_app::App& app() { return device->app; }

    // The sync's kind, or its text.
    std::string answer() {
        auto synced = drive::drive_sync(app().drive_parts(), key, true, std::nullopt);
        return synced ? synced->at("kind").get<std::string>() : synced.error();
    }
    bool remembered() {
        auto memo = app().drive_access.quiet_run.lock();
        return memo->has_value();
    }
    void forget() { *app().drive_access.quiet_run.lock() = std::nullopt; }
    std::vector<fs::path> node_files() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(nodes_folder)) {
            if (drive::valid_filename(entry.path().filename().string())) {
                out.push_back(entry.path());
            }
        }
        return out;
    }
    std::string envelope_title() {
        auto stored = vesmar_app::read_record(app().record_home());
        return stored && stored->envelope ? sealer.title(*stored->envelope) : "";
    }
};

TEST(DriveQuietRun, NothingNewIsRememberedAndAnsweredAgain) {
    Quiet quiet;
    // The first run pushed the vault: it wrote a node and the record, and is not remembered.
    EXPECT_FALSE(quiet.remembered());
    EXPECT_EQ(quiet.answer(), "synced");
    EXPECT_TRUE(quiet.remembered());
    const auto files = quiet.node_files();
    EXPECT_EQ(quiet.answer(), "synced");
    EXPECT_TRUE(quiet.remembered());
    EXPECT_EQ(quiet.node_files(), files);
}

// Each change is made after a quiet run was remembered; the next sync must answer as a run that reads
// everything (`expect`), and the sync after it the same with its memo as without.
TEST(DriveQuietRun, EveryChangeAFullRunWouldSeeGivesItsAnswer) {
    struct Case {
        std::string_view name;
        std::function<void(Quiet&)> change;
        std::function<void(Quiet&, const std::string&)> expect;
    };
    const std::string altered = "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je "
                                "lokale kluis blijft bewaard.";
    const std::vector<Case> cases = {
        {"a node file rewritten in place with its times set back",
         [](Quiet& q) {
             const fs::path file = q.node_files().front();
             std::string bytes = vesmar_test::read_bytes(file);
             bytes[bytes.find("\"tag\":\"") + 8] ^= 1;
             vesmar_test::rewrite_unnoticed(file, bytes);
         },
         [&](Quiet&, const std::string& answer) { EXPECT_EQ(answer, altered); }},
        {"the page saved a new state",
         [](Quiet& q) {
             auto stored = vesmar_app::read_record(q.app().record_home());
             auto next = *stored;
             next.envelope = q.sealer.envelope("tweede");
             ASSERT_TRUE(vesmar_app::write_record(q.app().record_home(), q.app().sessions, next,
                                                  stored->envelope->data));
         },
         [](Quiet& q, const std::string& answer) {
             EXPECT_EQ(answer, "synced");
             auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(q.shared));
             ASSERT_TRUE(nodes);
             auto found = drive::heads(*nodes);
             ASSERT_TRUE(found && found->size() == 1);
             EXPECT_EQ(q.sealer.title(found->front()->body.envelope), "tweede");
         }},
        {"another device pushed a newer state",
         [](Quiet& q) {
             auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(q.shared));
             auto found = drive::heads(*nodes);
             auto node = drive::new_node(drive::NodeId::random(), q.sealer.envelope("van elders"),
                                         {found->front()->body.id}, q.sealer.session, 1'760'000'000'000);
             ASSERT_TRUE(drive::append(vesmar_test::system_files(), drive::connect_folder(q.shared), node));
         },
         [](Quiet& q, const std::string& answer) {
             EXPECT_EQ(answer, "synced");
             EXPECT_EQ(q.envelope_title(), "van elders");
         }},
        {"the vault was locked", [](Quiet& q) { vesmar_app::clear_sessions(q.app().sessions); },
         [](Quiet&, const std::string& answer) { EXPECT_NE(answer, "synced"); }},
        {"the folder was disconnected",
         [](Quiet& q) { fs::remove(drive::config_path(q.app().record_home()).value()); },
         [](Quiet&, const std::string& answer) { EXPECT_NE(answer, "synced"); }},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        Quiet quiet;
        ASSERT_EQ(quiet.answer(), "synced");
        ASSERT_TRUE(quiet.remembered());
        one.change(quiet);
        const std::string answer = quiet.answer();
        one.expect(quiet, answer);
        const std::string again = quiet.answer();
        quiet.forget();
        EXPECT_EQ(quiet.answer(), again);
    }
}

} // namespace
