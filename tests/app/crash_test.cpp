// Crash safety of the vault record: a process that saves in a loop is killed at random moments; after
// every kill vault.json parses, validates and opens, and no temporary file is left behind.

#include "app/src/record/record.h"
#include "app/src/sessions/vault_commands.h"
#include "tests/app/device.h"
#include "tests/support/kill_loop.h"
#include "vesmar-core/src/crypto/crypto.h"

#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

using vesmar_core::Json;

constexpr std::string_view kPassword = "correct horse battery staple";
constexpr int kKills = 200;

Json items(std::size_t count, std::size_t round) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        Json entry = Json::object();
        entry["id"] = fmt::format("00000000-0000-4000-8000-{:012}", i);
        entry["title"] = fmt::format("Item {} of round {}", i, round);
        entry["username"] = "anna";
        entry["password"] = fmt::format("pw-{}-{}", round, i);
        entry["url"] = "https://example.org";
        entry["notes"] = std::string(50 * (i % 7), 'n');
        entry["createdAt"] = "2026-12-05T09:04:07Z";
        entry["updatedAt"] = "2026-12-05T09:04:07Z";
        entry["favorite"] = i % 2 == 0;
        list.push_back(std::move(entry));
    }
    return list;
}

// The page's save road, repeated until the process is killed; each finished save is reported.
void save_forever(vesmar_app::App& app, const std::string& key, const vesmar_test::ReportRound& report) {
    for (std::uint32_t round = 0;; ++round) {
        auto stored = vesmar_app::read_record(app.record_home());
        if (!stored || !stored->envelope) {
            _exit(3);
        }
        const auto base = *stored->envelope;
        auto sealed =
            vesmar_app::encrypt_entries(app.sessions, key, base.kdf, items(round % 40, round), base);
        if (!sealed) {
            _exit(4);
        }
        stored->envelope = std::move(*sealed);
        if (!vesmar_app::write_record(app.record_home(), app.sessions, *stored, base.data)) {
            _exit(5);
        }
        if (!report(round)) {
            _exit(6);
        }
    }
}

std::vector<std::filesystem::path> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name != "vault.json" && name != "vault.lock") {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(CrashSafety, KilledWhileSavingTheRecordStaysWhole) {
    vesmar_test::TempFolder folder;
    vesmar_test::Device device(folder.path());
    auto& app = device.app;

    // One vault, created and stored as the page does; the children save under its session.
    auto created = vesmar_app::create_vault(app.sessions, app.runtime, vesmar_core::SecretText(kPassword));
    ASSERT_TRUE(created);
    const std::string key = created->key;
    vesmar_app::Record first;
    first.envelope = created->envelope;
    ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, first, std::nullopt));
    // An independent session of the same vault checks the stored envelope after each kill.
    auto checker = vesmar_core::Session::unlock(created->envelope, vesmar_core::SecretText(kPassword));
    ASSERT_TRUE(checker);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> saves_before(0, 3);
    std::uniform_int_distribution<int> spin_us(0, 3000);
    int named_windows = 0;
    std::string last_data;
    int changed = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // Let it finish a random number of saves, then kill it at a random moment of the next.
        const auto child =
            vesmar_test::run_and_kill([&](const auto& report) { save_forever(app, key, report); },
                                      saves_before(random), std::chrono::microseconds(spin_us(random)));
        ASSERT_TRUE(child.killed) << "the saver ended by itself with " << child.exit_code;

        const auto path = folder.path() / "vault.json";
        auto stored = vesmar_app::load(vesmar_test::system_files(), path);
        ASSERT_TRUE(stored) << "kill " << kill << ": " << stored.error();
        ASSERT_TRUE(stored->envelope);
        auto opened = checker->first.open(*stored->envelope);
        ASSERT_TRUE(opened) << "kill " << kill << ": " << opened.error();
        if (stored->envelope->data != last_data) {
            ++changed;
            last_data = stored->envelope->data;
        }
        // A temporary file has a name only in the instant between its flush and its rename. A kill in
        // that instant leaves a complete copy, which the next save of the record removes.
        const auto temps = temporary_files(folder.path());
        ASSERT_LE(temps.size(), 1u) << "kill " << kill;
        if (!temps.empty()) {
            ++named_windows;
            auto copy = vesmar_app::load(vesmar_test::system_files(), temps.front());
            ASSERT_TRUE(copy && copy->envelope && checker->first.open(*copy->envelope)) << temps.front();
        }
    }
    // The vault that the last kill left also opens with its password alone.
    auto stored = vesmar_app::load(vesmar_test::system_files(), folder.path() / "vault.json");
    ASSERT_TRUE(stored && stored->envelope);
    auto unlocked = vesmar_core::Session::unlock(*stored->envelope, vesmar_core::SecretText(kPassword));
    ASSERT_TRUE(unlocked) << unlocked.error();
    EXPECT_GT(changed, kKills / 2) << "most kills came after at least one more save";

    // The next save of the record leaves no temporary file, whatever the last kill left.
    auto record = *stored;
    auto sealed =
        vesmar_app::encrypt_entries(app.sessions, key, record.envelope->kdf, Json::array(), *record.envelope);
    ASSERT_TRUE(sealed);
    const auto data = record.envelope->data;
    record.envelope = *sealed;
    ASSERT_TRUE(vesmar_app::write_record(app.record_home(), app.sessions, record, data));
    EXPECT_TRUE(temporary_files(folder.path()).empty());
    RecordProperty("named_temporary_windows_hit", named_windows);
}

} // namespace
