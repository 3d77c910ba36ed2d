// Folder sync over time: a clock past what a node may carry writes nothing and says so, a clock hours or
// weeks off removes no file that another device still uses, and a history that has retired more ids than
// a checkpoint may carry still compacts.

#include "app/src/drive/base.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/node.h"
#include "app/src/drive/presence.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
#include "tests/app/drive_place.h"

#include <algorithm>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;
using vesmar_core::Json;

constexpr std::uint64_t kMonthMs = drive::presence::kStaleAfterMs;
constexpr std::uint64_t kDayMs = 86'400'000;

std::size_t node_files(const fs::path& dir) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        count += drive::valid_filename(entry.path().filename().string()) ? 1u : 0u;
    }
    return count;
}

TEST(DriveTime, AClockPastWhatANodeMayCarryWritesNothingAndSaysSo) {
    vesmar_test::Place place;
    // Ten nodes, pushed without pulling: the next node makes a history that a pulling run compacts.
    for (int round = 0; round < 10; ++round) {
        place.save(fmt::format("ronde {}", round));
        ASSERT_EQ(place.sync(false), "synced");
    }
    ASSERT_EQ(place.sync(), "synced");
    // Past the memo of this device's report: a run that answers from what it found last time would
    // write the report again.
    place.device->clock.advance(std::chrono::minutes(3));
    const auto at_rest = place.folder();

    place.set_clock(drive::kMaxCreatedAt + 1);
    EXPECT_EQ(place.sync(), vesmar_app::messages::kDateUnavailable) << "nothing new";
    EXPECT_EQ(vesmar_test::changed_files(at_rest, place.folder()), std::vector<std::string>{});
    place.save("na de sprong");
    const std::string stored = vesmar_test::read_bytes(place.data / vesmar_app::kRecordFile);
    EXPECT_EQ(place.sync(), vesmar_app::messages::kDateUnavailable) << "a save to push";
    const auto devices = drive::drive_devices(place.app().drive_parts(), place.key);
    ASSERT_FALSE(devices.has_value());
    EXPECT_EQ(devices.error(), vesmar_app::messages::kDateUnavailable);
    EXPECT_EQ(vesmar_test::changed_files(at_rest, place.folder()), std::vector<std::string>{})
        << "no node, checkpoint or report";
    EXPECT_EQ(vesmar_test::read_bytes(place.data / vesmar_app::kRecordFile), stored);

    // The last instant a node may carry is still one: the save goes out, the history is compacted, and
    // the folder reads as valid.
    place.set_clock(drive::kMaxCreatedAt);
    EXPECT_EQ(place.sync(), "synced");
    const auto nodes = drive::scan(place.real, drive::connect_folder(place.shared));
    ASSERT_TRUE(nodes.has_value()) << nodes.error();
    EXPECT_TRUE(drive::verify_all(*nodes, place.vault.session).has_value());
    EXPECT_LT(nodes->size(), 11u);
    const auto found = drive::heads(*nodes);
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(place.vault.title(found->front()->body.envelope), "na de sprong");
    EXPECT_EQ(found->front()->body.created_at, drive::kMaxCreatedAt);
}

// Other devices' files in the data subfolder, each with the time its writer put in it and how long it
// has stood unchanged in the folder, and whether a sync of this device leaves it.
TEST(DriveTime, AClockWeeksOrHoursAheadRemovesNoFileAnotherDeviceStillUses) {
    vesmar_test::Place place;
    ASSERT_EQ(place.sync(), "synced");
    // This device's clock runs 31 days ahead of the others'.
    const std::uint64_t now = place.now();
    const auto auth = drive::presence::credentials(place.vault.session);
    struct Report {
        std::string what;
        std::uint64_t last_seen;
        hours unchanged;
        bool stays;
    };
    const std::vector<Report> reports = {
        {"written just now by a device a month behind", now - 31 * kDayMs, hours(0), true},
        {"untouched for 31 days", now - 31 * kDayMs, hours(31 * 24), false},
        {"30 days old by both", now - kMonthMs, hours(31 * 24), true},
        {"a millisecond more", now - kMonthMs - 1, hours(31 * 24), false},
        {"60 days old, but rewritten 29 days ago", now - 60 * kDayMs, hours(29 * 24), true},
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::string id = fmt::format("1a2b3c4d-5e6f-4a7b-8c9d-{:012x}", i);
        names.push_back(drive::presence::file_name(id));
        vesmar_test::write_bytes(place.nodes / names.back(),
                                 drive::presence::make(id, auth, reports[i].last_seen).compact());
        place.files.age(place.nodes / names.back(), reports[i].unchanged);
    }
    // Temporary files of other devices' writes: one handed over by the cloud drive with its writer's
    // time, two hours behind this device's clock, and one left by a writer that was ended.
    const std::string handed_over = ".vesmar-7e8f9a0b-1c2d-4e3f-8a4b-5c6d7e8f9a0b.tmp";
    const std::string left = ".vesmar-3f2c2b6e-8d1a-4c3b-9e4f-5a6b7c8d9e0f.tmp";
    vesmar_test::write_bytes(place.nodes / handed_over, "in flight");
    vesmar_test::write_bytes(place.nodes / left, "left");
    const auto written = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - hours(2));
    const timespec times[2] = {{.tv_sec = written, .tv_nsec = 0}, {.tv_sec = written, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (place.nodes / handed_over).c_str(), times, 0), 0);
    place.files.age(place.nodes / left, hours(2));

    place.save("nieuw");
    ASSERT_EQ(place.sync(), "synced");
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(fs::exists(place.nodes / names[i]), reports[i].stays) << reports[i].what;
    }
    EXPECT_TRUE(fs::exists(place.nodes / handed_over));
    EXPECT_FALSE(fs::exists(place.nodes / left));
}

// A folder used for years: its checkpoint carries 49,990 retired ids, as after some 43,000 synced saves.
// Every later save still compacts, and the oldest retired ids make way for the newest.
TEST(DriveTime, AFolderKeepsCompactingPastTheRetiredIdsACheckpointMayCarry) {
    vesmar_test::Place place;
    const auto folder = drive::connected_folder(place.app().record_home()).value();
    const auto local = vesmar_app::read_record(place.app().record_home()).value().envelope.value();
    auto planted = drive::new_node(drive::NodeId::random(), local, {}, place.vault.session, place.now());
    for (std::size_t i = 0; i < drive::kMaxRetired - 10; ++i) {
        planted.body.retired.push_back(drive::NodeId::random());
    }
    drive::retag(planted, place.vault.session);
    ASSERT_TRUE(drive::append(place.real, folder, planted));
    ASSERT_EQ(place.sync(), "synced");

    // Another device that last synced when the oldest of them was the folder's head.
    vesmar_test::Place behind("elders", place.shared);
    {
        const auto folder_id = drive::connected_folder(behind.app().record_home()).value().id;
        ASSERT_TRUE(vesmar_app::change_record(behind.app().record_home(), [&](vesmar_app::Record& record) {
            record.meta["drive"] = drive::Base{.folder_id = folder_id,
                                               .heads = {planted.body.retired.front().text()},
                                               .base_data = drive::fingerprint(*record.envelope)}
                                       .to_value();
            return vesmar_core::Status{};
        }));
    }

    for (int round = 0; round < 30; ++round) {
        place.save(fmt::format("ronde {}", round));
        ASSERT_EQ(place.sync(), "synced");
        EXPECT_LE(node_files(place.nodes), 10u) << "after save " << round + 1;
    }
    const auto nodes = drive::scan(place.real, folder).value();
    ASSERT_TRUE(drive::verify_all(nodes, place.vault.session));
    const auto newest = std::max_element(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        return a.body.retired.size() < b.body.retired.size();
    });
    const auto& carried = newest->body.retired;
    EXPECT_EQ(carried.size(), drive::kMaxRetired);
    EXPECT_EQ(std::count(carried.begin(), carried.end(), planted.body.retired.front()), 0);
    EXPECT_EQ(std::count(carried.begin(), carried.end(), planted.body.id), 1) << "retired by the first";
    EXPECT_EQ(std::count(carried.begin(), carried.end(), planted.body.retired.back()), 1);

    // The device that was away meets a folder that no longer knows its last state: it is told to wait or
    // to choose the folder again, and choosing it again lets it settle.
    EXPECT_EQ(behind.sync(), drive::texts::kBaseHeadMissing);
    behind.device->dialogs.queue_answer(place.shared);
    ASSERT_TRUE(drive::choose_drive_folder(behind.app().drive_parts()));
    EXPECT_EQ(behind.sync(), "conflict");
    EXPECT_EQ(behind.sync(true, "local"), "synced");
    EXPECT_EQ(place.sync(), "synced");
    EXPECT_EQ(behind.sync(), "synced");
}

} // namespace
