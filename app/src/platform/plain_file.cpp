#include "app/src/platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vesmar_app::platform {

std::expected<Fd, FileError> open_plain_file(const std::filesystem::path& path, int flags) {
    // O_NONBLOCK: opening a pipe with no writer (or for writing, with no reader) answers at once
    // instead of waiting; it changes nothing for a regular file.
    Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        // Tell a missing name from one that holds something we refuse to open.
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0) {
            return std::unexpected(errno == ENOENT ? FileError::Missing : FileError::Metadata);
        }
        return std::unexpected(S_ISREG(entry.st_mode) ? FileError::Failed : FileError::NotPlain);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        return std::unexpected(FileError::Metadata);
    }
    if (!S_ISREG(opened.st_mode)) {
        return std::unexpected(FileError::NotPlain);
    }
    return fd;
}

bool write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool write_in_place(const std::filesystem::path& path, std::span<const char> bytes) {
    // With links never followed, O_TRUNC can only empty a regular file under this very name.
    auto file = open_plain_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) {
        return false;
    }
    const bool written = write_all(file->get(), bytes);
    return file->reset() && written;
}

} // namespace vesmar_app::platform
