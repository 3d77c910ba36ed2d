#pragma once
// One "device" in a test: an App on fakes with its own data folder and clock. Posted main-thread jobs
// run at once on the posting thread.

#include "app/src/dispatcher/app.h"
#include "app/src/platform/data_folder.h"
#include "app/src/record/record.h"
#include "tests/support/platform/fakes.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vesmar_test {

// A fresh folder under the system's temporary folder, removed with its content when dropped.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The real file system, for a test that reaches files without a device of its own.
vesmar_app::platform::FileSystem& system_files();

// Puts `record` in place of the vault.json of `home` as the program writes it, under the record lock,
// whatever the file held before.
vesmar_core::Status store_record(const vesmar_app::RecordHome& home, const vesmar_app::Record& record);

class InlineMainThread final : public vesmar_app::platform::MainThread {
public:
    bool post(std::move_only_function<void()> job) override {
        job();
        return true;
    }
};

class RecordedEvents final : public vesmar_app::platform::Events {
public:
    void emit(std::string_view event) override;
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

struct Device : vesmar_app::platform::Fakes {
    explicit Device(const std::filesystem::path& folder, std::string identifier = "nl.vesmar.desktop");
    // Every file of the device's App goes through `through`, which outlives it, in place of the real
    // file system.
    Device(const std::filesystem::path& folder, vesmar_app::platform::FileSystem& through,
           std::string identifier = "nl.vesmar.desktop");

    vesmar_app::platform::FixedDataFolder data_folder;
    InlineMainThread main_thread;
    RecordedEvents events;
    vesmar_app::App app;
};

} // namespace vesmar_test
