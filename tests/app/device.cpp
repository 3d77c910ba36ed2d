/*
 * Gives app tests their surroundings: a scratch folder that goes away with its object, the real
 * file system, a locked write of a record, a log of events and an App wired to fakes. The two
 * Device constructors differ in the file system handed to the App: the inherited `files`, or
 * `through` from the caller. `store_record` takes the lock first and writes through the object
 * that holds it.
 */
#include "tests/app/device.h"

#include "app/src/record/hold.h"
#include "app/src/shell/compiled_inputs.h"

#include <cstdlib>
#include <stdexcept>

namespace vesmar_test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesmar-app-XXXXXX").string();
    // mkdtemp replaces the X's inside this buffer, so `pattern` names the created folder
    // afterwards. A throw here skips the destructor, and nothing is removed.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

vesmar_app::platform::FileSystem& system_files() {
    static vesmar_app::platform::SystemFiles files;
    return files;
}

vesmar_core::Status store_record(const vesmar_app::RecordHome& home, const vesmar_app::Record& record) {
    auto held = vesmar_app::local_lock(home);
    if (!held) {
        return std::unexpected(held.error());
    }
    return held->write(record);
}

void RecordedEvents::emit(std::string_view event) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
}

std::vector<std::string> RecordedEvents::take() {
    std::lock_guard lock(mutex_);
    // Empties the log while handing it over, so a second take returns just what was emitted since
    // the first.
    return std::exchange(events_, {});
}

namespace {

vesmar_app::Inputs inputs_with(std::string identifier) {
    auto inputs = vesmar_app::shell::compiled_inputs();
    inputs.config.identifier = std::move(identifier);
    return inputs;
}

} // namespace

Device::Device(const std::filesystem::path& folder, std::string identifier)
    : data_folder(folder), app(inputs_with(std::move(identifier)),
                               vesmar_app::Platform{clock, data_folder, main_thread, events, window,
                                                    clipboard, session_lock, dialogs, files}) {}

Device::Device(const std::filesystem::path& folder, vesmar_app::platform::FileSystem& through,
               std::string identifier)
    : data_folder(folder), app(inputs_with(std::move(identifier)),
                               vesmar_app::Platform{clock, data_folder, main_thread, events, window,
                                                    clipboard, session_lock, dialogs, through}) {}

} // namespace vesmar_test
