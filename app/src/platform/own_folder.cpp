/*
 * Opens a folder in two steps, first its parent and then the last name relative to that
 * descriptor, so creating and opening act in the same parent. When creating, it also narrows the
 * permissions through the open descriptor rather than by name.
 */
#include "app/src/platform/own_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace vesmar_app::platform {

FileResult<Fd> open_own_folder(FileSystem& files, const std::filesystem::path& folder, bool create) {
    // A path ending in a slash has an empty last component and is refused.
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(FileError::Failed);
    }
    const Fd parent(
        files.openat(AT_FDCWD, folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!parent.valid()) {
        return std::unexpected(FileError::Failed);
    }
    if (create && files.mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(FileError::Failed);
    }
    Fd opened(files.openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!opened.valid()) {
        if (errno == ENOENT && !create) {
            return std::unexpected(FileError::Missing);
        }
        // A link gives ELOOP, anything else that is no folder ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR) {
            return std::unexpected(FileError::NotPlain);
        }
        return std::unexpected(FileError::Failed);
    }
    if (create) {
        struct stat info {};
        if (files.fstat(opened.get(), info) != 0) {
            return std::unexpected(FileError::Failed);
        }
        // A mode of 0755 becomes 0700, while 0700 has no bits under 077 and needs no call.
        const mode_t mode = info.st_mode & 07777;
        if ((mode & 077) != 0 && files.fchmod(opened.get(), mode & ~static_cast<mode_t>(077)) != 0) {
            return std::unexpected(FileError::Failed);
        }
    }
    return opened;
}

// The path holds only while `folder` stays open; afterwards the number may belong to another file.
std::filesystem::path held_path(const Fd& folder) {
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder.get());
}

} // namespace vesmar_app::platform
