#pragma once
// The native open-file, save-file and pick-folder dialogs. They run on the main thread; a caller on
// the pool for blocking work waits for the user's answer.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_app::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns; // "*.json"
};

struct DialogRequest {
    enum class Kind { OpenFile, SaveFile, PickFolder };
    Kind kind = Kind::OpenFile;
    std::string title;
    std::string default_name; // save dialogs only
    std::vector<FileFilter> filters;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the user cancelled. Blocks until the dialog is closed; never
    // call it on the main thread.
    virtual std::optional<std::filesystem::path> ask(const DialogRequest& request) = 0;
};

} // namespace vesmar_app::platform
