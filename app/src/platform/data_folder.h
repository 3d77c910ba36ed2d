#pragma once
// Where the program keeps its files: the user's data folder joined with the application identifier.

#include <filesystem>
#include <optional>
#include <string>

namespace vesmar_app::platform {

class DataFolder {
public:
    virtual ~DataFolder() = default;
    // The application's data folder; nothing when the platform cannot say. It need not exist yet.
    virtual std::optional<std::filesystem::path> app_data_folder() const = 0;
};

// The XDG user data folder (as GLib finds it) joined with the identifier.
class UserDataFolder final : public DataFolder {
public:
    explicit UserDataFolder(std::string identifier) : identifier_(std::move(identifier)) {}
    std::optional<std::filesystem::path> app_data_folder() const override;

private:
    std::string identifier_;
};

// A folder given from outside: the test host's argument, a test's temporary folder.
class FixedDataFolder final : public DataFolder {
public:
    explicit FixedDataFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::optional<std::filesystem::path> app_data_folder() const override { return folder_; }

private:
    std::filesystem::path folder_;
};

// Creates `folder` and its missing parents, each new one readable by the user alone (0700). An
// existing folder is fine. False when it cannot be created or is not a folder.
bool create_private_folder(const std::filesystem::path& folder);

// Leaves group and others no permission on any file or folder that this process, or a program it
// starts from now on, creates (the file-creation mask 077). The web view's own processes make folders
// and files in the data folder, and a library call of the host's makes a folder 0755 and a file 0644
// where nothing says otherwise. What is created as 0600 or 0700 already stays as it is. Call at
// start-up, before the program starts a thread or another program.
void keep_new_files_private();

// Takes every permission of group and others off an existing `folder` (one made by an older version,
// or restored from a backup of the home folder). Nothing is created; false when `folder` exists but
// is not a folder or cannot be changed.
bool tighten_private_folder(const std::filesystem::path& folder);

} // namespace vesmar_app::platform
