#include "app/src/platform/data_folder.h"

#include <cerrno>
#include <glib.h>
#include <sys/stat.h>
#include <vector>

namespace vesmar_app::platform {

std::optional<std::filesystem::path> UserDataFolder::app_data_folder() const {
    const char* base = g_get_user_data_dir();
    if (base == nullptr || base[0] != '/' || identifier_.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(base) / identifier_;
}

bool create_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    // Walk up to the first folder that exists, then create the rest downwards.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path current = folder;
    struct stat info {};
    while (stat(current.c_str(), &info) != 0) {
        if (errno != ENOENT || !current.has_relative_path()) {
            return false;
        }
        missing.push_back(current);
        const auto parent = current.parent_path();
        if (parent == current) {
            return false;
        }
        current = parent;
    }
    if (!S_ISDIR(info.st_mode)) {
        return false;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace vesmar_app::platform
