#pragma once
// One device of the known vault, its data folder and a shared folder it has connected, with every file
// of the device going through a file system that can date files back: for tests that run the folder
// commands as the page does and look at the files they leave.

#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"
#include "app/src/sessions/vault_commands.h"
#include "tests/app/device.h"
#include "tests/app/drive_support.h"
#include "tests/support/platform/aged_files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_test {

using FolderFiles = std::map<std::string, std::string>;

// The names that came, went or were rewritten between two looks at a folder.
inline std::vector<std::string> changed_files(const FolderFiles& before, const FolderFiles& after) {
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != bytes) {
            changed.push_back(name);
        }
    }
    for (const auto& [name, bytes] : before) {
        if (!after.contains(name)) {
            changed.push_back(name);
        }
    }
    return changed;
}

struct Place {
    TempFolder temp;
    std::filesystem::path data = temp.path() / "data";
    std::filesystem::path shared;
    std::filesystem::path nodes;
    vesmar_app::platform::SystemFiles real;
    vesmar_app::platform::AgedFiles files{real};
    KnownVault vault;
    std::unique_ptr<Device> device;
    std::string key;

    // The vault holds an item titled `title`, stored and opened; the folder `connected` (one of its own
    // unless given) is connected.
    explicit Place(std::string_view title = "eerste",
                   const std::optional<std::filesystem::path>& connected = std::nullopt)
        : shared(connected.value_or(temp.path() / "shared")), nodes(shared / vesmar_app::drive::kDataFolder) {
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(shared);
        device = std::make_unique<Device>(data, files);
        vesmar_app::Record first;
        first.envelope = vault.envelope(title);
        must(vesmar_app::write_record(app().record_home(), app().sessions, first, std::nullopt));
        device->dialogs.queue_answer(shared);
        must(vesmar_app::drive::choose_drive_folder(app().drive_parts()));
        auto opened =
            vesmar_app::open_vault(app().sessions, app().sessions.lock_epoch.load(), KnownVault().session,
                                   *first.envelope, vesmar_core::Json::array());
        must(opened);
        key = opened->key;
    }

    vesmar_app::App& app() { return device->app; }

    // The page's save of a state holding an item titled `title`.
    void save(std::string_view title) {
        auto stored = vesmar_app::read_record(app().record_home());
        must(stored);
        vesmar_app::Record next = *stored;
        next.envelope = vault.envelope(title);
        must(vesmar_app::write_record(app().record_home(), app().sessions, next, stored->envelope->data));
    }

    // The kind of the sync's answer, or its error.
    std::string sync(bool can_pull = true, std::optional<std::string> choice = std::nullopt) {
        auto synced = vesmar_app::drive::drive_sync(app().drive_parts(), key, can_pull, std::move(choice));
        return synced ? synced->at("kind").get<std::string>() : synced.error();
    }

    // Every file of the shared folder and its data subfolder, by path below the shared folder, with
    // its bytes.
    FolderFiles folder() const {
        FolderFiles found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(shared)) {
            if (entry.is_regular_file()) {
                found[std::filesystem::relative(entry.path(), shared).string()] = read_bytes(entry.path());
            }
        }
        return found;
    }

    std::uint64_t now() const { return vesmar_app::wall_ms(device->clock); }
    // The device's wall clock set to `ms`, forward or back; its other clocks stay.
    void set_clock(std::uint64_t ms) {
        device->clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(ms - now())),
                              vesmar_app::ManualClock::Which::Wall);
    }

private:
    template <class Result> static void must(const Result& result) {
        if (!result) {
            throw std::runtime_error(std::string(result.error()));
        }
    }
};

} // namespace vesmar_test
