#include "app/src/platform/data_folder.h"

#include "app/src/platform/fd.h"

#include <cerrno>
#include <fcntl.h>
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

void keep_new_files_private() {
    ::umask(077);
}

bool tighten_private_folder(const std::filesystem::path& folder) {
    // A folder that is a link to another place (a data folder moved to another disk) is tightened
    // where it lies.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        return errno == ENOENT;
    }
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0) {
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
    if ((mode & 077) == 0) {
        return true;
    }
    return ::fchmod(dir.get(), mode & ~static_cast<mode_t>(077)) == 0;
}

} // namespace vesmar_app::platform
