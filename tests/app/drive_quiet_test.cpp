// A sync that found nothing new answers the next poll from what it remembered, and only while every
// file it rested on stands unchanged: after each change that a run reading the folder would see, the
// answer is that run's. `app.drive_quiet_whole_seconds` runs these tests again on a file system that
// keeps whole seconds, where two changes within a second carry equal times.

#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/faulty_files.h"

#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vesmar_app::platform::kStampGrain;
using vesmar_core::Json;

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A device with a vault of the known key in a connected folder, synced once. Its files go through a
// file system whose clock the test sets: the page polls every five seconds, by when whatever the run
// before wrote is settled.
struct Quiet {
    vesmar_test::TempFolder temp;
    fs::path data = temp.path() / "data";
    fs::path shared = temp.path() / "shared";
    fs::path nodes_folder = shared / drive::kDataFolder;
    vesmar_app::platform::FaultyFiles files{vesmar_test::system_files()};
    std::unique_ptr<vesmar_test::Device> device;
    vesmar_test::KnownVault sealer;
    std::string key;

    Quiet() {
        fs::create_directories(data);
        fs::create_directories(shared);
        device = std::make_unique<vesmar_test::Device>(data, files);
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
        EXPECT_EQ(answer_at_once(), "synced");
    }

    vesmar_app::App& app() { return device->app; }

    // The kind of a sync the page makes five seconds after the last, or its text.
    std::string answer() {
        files.set_file_clock(vesmar_test::file_clock_in(5s));
        return answer_at_once();
    }
    // The same with the file clock where it stands.
    std::string answer_at_once() {
        auto synced = drive::drive_sync(app().drive_parts(), key, true, std::nullopt);
        return synced ? synced->at("kind").get<std::string>() : synced.error();
    }
    bool remembered() {
        auto memo = app().drive_access.quiet_run.lock();
        return memo->has_value();
    }
    void forget() { *app().drive_access.quiet_run.lock() = std::nullopt; }

    // The page saves a vault whose one item is titled `title`.
    void save(std::string_view title) {
        auto stored = vesmar_app::read_record(app().record_home());
        ASSERT_TRUE(stored && stored->envelope);
        auto next = *stored;
        next.envelope = sealer.envelope(title);
        ASSERT_TRUE(
            vesmar_app::write_record(app().record_home(), app().sessions, next, stored->envelope->data));
    }
    // The title in the folder's one head, or what is wrong.
    std::string head_title() {
        auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(shared));
        if (!nodes) {
            return nodes.error();
        }
        auto found = drive::heads(*nodes);
        return found && found->size() == 1 ? sealer.title(found->front()->body.envelope) : "not one head";
    }
    std::vector<fs::path> node_files() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(nodes_folder)) {
            if (drive::valid_filename(entry.path().filename().string())) {
                out.push_back(entry.path());
            }
        }
        return out;
    }
    // The latest time among the files a sync rests on.
    timespec newest_change() const {
        std::vector<fs::path> paths = node_files();
        paths.push_back(data / "vault.json");
        paths.push_back(data / drive::kFolderRecordFile);
        timespec newest{};
        for (const auto& path : paths) {
            struct stat info {};
            EXPECT_EQ(::stat(path.c_str(), &info), 0);
            for (const timespec& time : {info.st_mtim, info.st_ctim}) {
                newest = before(newest, time) ? time : newest;
            }
        }
        return newest;
    }
    std::string envelope_title() {
        auto stored = vesmar_app::read_record(app().record_home());
        return stored && stored->envelope ? sealer.title(*stored->envelope) : "";
    }
};

const std::string kAltered = "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je "
                             "lokale kluis blijft bewaard.";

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
    const std::vector<Case> cases = {
        {"a node file rewritten in place with its times set back",
         [](Quiet& q) {
             const fs::path file = q.node_files().front();
             std::string bytes = vesmar_test::read_bytes(file);
             bytes[bytes.find("\"tag\":\"") + 8] ^= 1;
             vesmar_test::rewrite_unnoticed(file, bytes);
         },
         [&](Quiet&, const std::string& answer) { EXPECT_EQ(answer, kAltered); }},
        {"the page saved a new state", [](Quiet& q) { q.save("tweede"); },
         [](Quiet& q, const std::string& answer) {
             EXPECT_EQ(answer, "synced");
             EXPECT_EQ(q.head_title(), "tweede");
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

// The first save frees the inode of the vault.json a quiet run stamped, and the file of the second,
// of the same size, can be given it. Where times are whole seconds, that file carries the stamp the
// run remembered; the poll after the saves must push the second all the same.
TEST(DriveQuietRun, TwoSavesOfOneSizeInOneSecondArePushed) {
    struct Case {
        std::string_view name;
        // Where the file clock stands for the poll before the saves, from the system's own.
        std::optional<std::chrono::seconds> clock;
    };
    const Case cases[] = {
        // The poll comes a moment after the run before wrote vault.json: too soon to remember anything.
        {"the file clock as it runs", std::nullopt},
        // The poll is remembered, and the saves are stamped as if they came before it: only the file
        // the memo holds open tells their vault.json from the one it stamped.
        {"the system clock set back after the poll", 3s},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        Quiet quiet;
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            if (one.clock) {
                quiet.files.set_file_clock(vesmar_test::file_clock_in(*one.clock));
            }
            ASSERT_EQ(quiet.answer_at_once(), "synced");
            if (one.clock) {
                ASSERT_TRUE(quiet.remembered());
            }
            // Titles as long as the first, so every vault.json has the same size.
            quiet.save(fmt::format("stap{}a", round));
            quiet.save(fmt::format("stap{}b", round));
            ASSERT_EQ(quiet.answer_at_once(), "synced");
            EXPECT_EQ(quiet.head_title(), fmt::format("stap{}b", round));
        }
    }
}

// A run whose files changed within the grain of the file system's times remembers nothing, since a
// change as quick could follow under the same stamps; by the file clock, not the program's.
TEST(DriveQuietRun, FilesChangedWithinTheGrainAreNotRememberedUntilSettled) {
    Quiet quiet;
    const timespec newest = quiet.newest_change();
    const auto at = [&](std::chrono::nanoseconds after) { return vesmar_test::later(newest, after); };
    // The program's clock far ahead changes nothing.
    quiet.device->clock.advance(std::chrono::hours(24), vesmar_app::ManualClock::Which::Wall);
    quiet.files.set_file_clock(at(0s));
    EXPECT_EQ(quiet.answer_at_once(), "synced");
    EXPECT_FALSE(quiet.remembered());
    quiet.files.set_file_clock(at(kStampGrain - 1ns));
    EXPECT_EQ(quiet.answer_at_once(), "synced");
    EXPECT_FALSE(quiet.remembered());
    quiet.files.set_file_clock(at(kStampGrain));
    EXPECT_EQ(quiet.answer_at_once(), "synced");
    EXPECT_TRUE(quiet.remembered());
}

// Another program rewrites a node file in place at once, keeping its size and its times; where times
// are whole seconds, its change time too, within the second. The poll after it answers for the new bytes.
TEST(DriveQuietRun, ANodeRewrittenAtOnceKeepingItsTimesIsReadAgain) {
    Quiet quiet;
    ASSERT_EQ(quiet.answer_at_once(), "synced");
    const fs::path file = quiet.node_files().front();
    std::string bytes = vesmar_test::read_bytes(file);
    bytes[bytes.find("\"tag\":\"") + 8] ^= 1;
    vesmar_test::rewrite_keeping_times(file, bytes);
    EXPECT_EQ(quiet.answer_at_once(), kAltered);
}

} // namespace
