// Crash safety of folder synchronisation: a device that saves and syncs in a loop (which compacts the
// history every few rounds) is killed at random moments. After every kill vault.json opens, the folder
// scans and verifies with a single head, neither has lost a round that a finished sync reported, and
// the folder holds nothing but nodes, presence files and temporary files, which a write removes once they
// have been left for an hour.
// The next child starts on exactly what the kill left, so each run also proves the leftovers sync.

#include "app/src/drive/compaction.h"
#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/presence.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/kill_loop.h"
#include "tests/support/platform/aged_files.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace drive = vesmar_app::drive;
namespace fs = std::filesystem;
using vesmar_core::Json;

// Raised through the environment for a longer run; a failure names the seed that repeats it.
int kills_to_run() {
    const char* text = std::getenv("VESMAR_DRIVE_KILLS");
    return text != nullptr ? std::atoi(text) : 200;
}

std::uint32_t seed_to_use() {
    const char* text = std::getenv("VESMAR_DRIVE_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                           : std::random_device{}();
}

std::string title_of(std::uint32_t round) {
    return fmt::format("round {}", round);
}

// The round that an envelope of the known vault holds.
std::uint32_t round_of(const vesmar_test::KnownVault& vault, const vesmar_core::Envelope& envelope) {
    const std::string text = vault.title(envelope);
    return static_cast<std::uint32_t>(std::stoul(text.substr(text.find(' ') + 1)));
}

// The test's own stand-in for a user who exports the reserve copies and lets them go: nothing in the
// program removes one, and they must never reach their limit here.
std::string drop_reserve_copies(vesmar_app::App& app) {
    auto written = vesmar_app::change_record(app.record_home(), [](vesmar_app::Record& stored) {
        const bool any = !stored.archives.empty();
        stored.archives = Json::array();
        return vesmar_core::Result<bool>(any);
    });
    return written ? std::string() : written.error();
}

// One round of the page's work: a new state saved to vault.json, then a sync. Answers the sync's error.
// A sync killed after writing its node but before saving the record leaves a node that this device
// cannot tell from another device's (nodes carry no device of their own), so when the next round has
// saved a newer state first, that sync answers a conflict; the user keeps the newest state, "local",
// and the killed sync's state becomes a reserve copy, dropped at once.
std::string save_and_sync(vesmar_app::App& app, const vesmar_test::KnownVault& sealer, const std::string& key,
                          std::uint32_t round) {
    auto stored = vesmar_app::read_record(app.record_home());
    if (!stored || !stored->envelope) {
        return stored ? "no envelope" : stored.error();
    }
    auto next = *stored;
    next.envelope = sealer.envelope(title_of(round));
    if (auto written =
            vesmar_app::write_record(app.record_home(), app.sessions, next, stored->envelope->data);
        !written) {
        return written.error();
    }
    auto synced = drive::drive_sync(app.drive_parts(), key, true, std::nullopt);
    if (synced && synced->at("kind") == "conflict") {
        synced = drive::drive_sync(app.drive_parts(), key, true, "local");
    }
    if (!synced) {
        return synced.error();
    }
    if (synced->at("kind") != "synced") {
        return "not in step with the folder";
    }
    return drop_reserve_copies(app);
}

// The child: a device of its own on the same data folder, syncing until it is killed. Each finished
// round is reported.
void sync_forever(const fs::path& data, std::uint32_t first_round, const vesmar_test::ReportRound& report) {
    vesmar_test::Device device(data);
    auto& app = device.app;
    const vesmar_test::KnownVault sealer;
    auto stored = vesmar_app::read_record(app.record_home());
    if (!stored || !stored->envelope) {
        _exit(3);
    }
    const std::string key = vesmar_test::open_known_session(app, *stored->envelope);
    for (std::uint32_t round = first_round;; ++round) {
        if (auto failed = save_and_sync(app, sealer, key, round); !failed.empty()) {
            std::fprintf(stderr, "round %u: %s\n", round, failed.c_str());
            _exit(4);
        }
        if (!report(round)) {
            _exit(5);
        }
    }
}

// Names in the folder's data subfolder that are neither a node, a presence file nor a temporary file.
std::vector<std::string> stray_files(const fs::path& folder, std::size_t& temporaries) {
    std::vector<std::string> stray;
    temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (vesmar_app::platform::is_temporary_name(name)) {
            ++temporaries;
        } else if (!drive::valid_filename(name) && !drive::presence::valid_name(name)) {
            stray.push_back(name);
        }
    }
    return stray;
}

TEST(DriveCrashSafety, KilledWhileSyncingAndCompactingTheFolderAndVaultStayWhole) {
    const std::uint32_t seed = seed_to_use();
    const int kills = kills_to_run();
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> rounds_before(0, 1);
    std::uniform_int_distribution<int> spin_us(0, 15'000);

    vesmar_test::TempFolder temp;
    const fs::path data = temp.path() / "data";
    const fs::path shared = temp.path() / "shared";
    fs::create_directories(data);
    fs::create_directories(shared);
    const fs::path folder = shared / drive::kDataFolder;
    vesmar_app::platform::SystemFiles real;
    vesmar_app::platform::AgedFiles files(real);
    vesmar_test::Device device(data, files);
    auto& app = device.app;
    const vesmar_test::KnownVault checker;
    vesmar_app::Record first;
    first.envelope = checker.envelope(title_of(0));
    ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, first, std::nullopt));
    ASSERT_TRUE(vesmar_app::atomic_json(app.platform.files, drive::config_path(app.record_home()).value(),
                                        drive::connect_folder(shared)));

    std::uint32_t acknowledged = 0;
    std::uint32_t next_round = 1;
    int checkpoints_seen = 0;
    for (int kill = 0; kill < kills; ++kill) {
        const std::string where = fmt::format("seed {} kill {}", seed, kill);
        const auto child =
            vesmar_test::run_and_kill([&](const auto& report) { sync_forever(data, next_round, report); },
                                      rounds_before(random), std::chrono::microseconds(spin_us(random)));
        if (!child.rounds.empty()) {
            acknowledged = child.rounds.back();
        }
        ASSERT_TRUE(child.killed) << where << ": the syncing child ended by itself with " << child.exit_code;
        next_round = std::max(next_round, acknowledged + 1) + 10;

        auto stored = vesmar_app::load(vesmar_test::system_files(), data / "vault.json");
        ASSERT_TRUE(stored && stored->envelope) << where;
        EXPECT_GE(round_of(checker, *stored->envelope), acknowledged) << where;
        auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(shared));
        ASSERT_TRUE(nodes) << where << ": " << nodes.error();
        ASSERT_TRUE(drive::verify_all(*nodes, checker.session)) << where;
        if (acknowledged > 0) {
            auto found = drive::heads(*nodes);
            ASSERT_TRUE(found) << where;
            ASSERT_EQ(found->size(), 1u) << where;
            EXPECT_GE(round_of(checker, found->front()->body.envelope), acknowledged) << where;
            for (const auto& node : *nodes) {
                checkpoints_seen += node.body.retired.empty() ? 0 : 1;
            }
            std::size_t temporaries = 0;
            EXPECT_EQ(stray_files(folder, temporaries), std::vector<std::string>{}) << where;
        }
    }
    EXPECT_GT(acknowledged, 0u) << "seed " << seed;
    EXPECT_GT(checkpoints_seen, 0) << "seed " << seed << ": no kill came after a compaction";

    // The next write of this device syncs what the last kill left and leaves no temporary file.
    auto stored = vesmar_app::read_record(app.record_home());
    ASSERT_TRUE(stored && stored->envelope);
    const std::string key = vesmar_test::open_known_session(app, *stored->envelope);
    // The kills' temporary files, an hour later: a write may then take them for leftovers.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (vesmar_app::platform::is_temporary_name(entry.path().filename().string())) {
            files.age(entry.path(), std::chrono::minutes(61));
        }
    }
    ASSERT_EQ(save_and_sync(app, checker, key, next_round), "") << "seed " << seed;
    std::size_t temporaries = 0;
    EXPECT_EQ(stray_files(folder, temporaries), std::vector<std::string>{});
    EXPECT_EQ(temporaries, 0u) << "seed " << seed;
    auto nodes = drive::scan(vesmar_test::system_files(), drive::connect_folder(shared));
    ASSERT_TRUE(nodes) << nodes.error();
    auto found = drive::heads(*nodes);
    ASSERT_TRUE(found && found->size() == 1);
    EXPECT_EQ(round_of(checker, found->front()->body.envelope), next_round);
    EXPECT_LE(nodes->size(), drive::cleanup::kCompactFrom);
}

} // namespace
