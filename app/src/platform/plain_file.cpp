#include "app/src/platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vesmar_app::platform {

FileResult<Fd> open_plain_file(FileSystem& files, const std::filesystem::path& path, int flags) {
    // O_NONBLOCK: opening a pipe with no writer (or for writing, with no reader) answers at once
    // instead of waiting; it changes nothing for a regular file.
    Fd fd(files.openat(AT_FDCWD, path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // Tell a missing name from one that holds something we refuse to open.
        struct stat entry {};
        if (files.fstatat(AT_FDCWD, path.c_str(), entry, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(errno == ENOENT ? FileError::Missing : FileError::Metadata);
        }
        return std::unexpected(S_ISREG(entry.st_mode) ? FileError::Failed : FileError::NotPlain);
    }
    struct stat opened {};
    if (files.fstat(fd.get(), opened) != 0) {
        return std::unexpected(FileError::Metadata);
    }
    if (!S_ISREG(opened.st_mode)) {
        return std::unexpected(FileError::NotPlain);
    }
    return fd;
}

FileStatus write_all(FileSystem& files, int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = files.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileError::WriteFailed);
        }
        // A write that takes nothing of a non-empty span would be asked again for ever.
        if (written == 0) {
            return std::unexpected(FileError::WriteFailed);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

FileStatus write_in_place(FileSystem& files, const std::filesystem::path& path, std::span<const char> bytes) {
    // With links never followed, O_TRUNC can only empty a regular file under this very name.
    auto file = open_plain_file(files, path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto written = write_all(files, file->get(), bytes);
    if (!file->reset()) {
        return std::unexpected(FileError::WriteFailed);
    }
    return written;
}

} // namespace vesmar_app::platform
