#include "app/src/platform/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesmar_app::platform {

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(errno == ENOENT ? ReadError::Missing : ReadError::Metadata);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return std::unexpected(ReadError::TooLarge);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ReadError::Read);
    }
    // Read at most one byte past the bound, so that a file that grew since its metadata was read is
    // still caught.
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    bool failed = false;
    while (true) {
        if (filled == text.size()) {
            if (text.size() > max_bytes) {
                break;
            }
            text.resize(std::min(max_bytes + 1, text.size() + 4096));
        }
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed) {
        return std::unexpected(ReadError::Read);
    }
    if (filled > max_bytes) {
        return std::unexpected(ReadError::TooLarge);
    }
    text.resize(filled);
    return text;
}

} // namespace vesmar_app::platform
