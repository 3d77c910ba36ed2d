#include "app/src/platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace vesmar_app::platform {

int SystemFiles::openat(int dir, const char* name, int flags, mode_t mode) {
    return ::openat(dir, name, flags, mode);
}

ssize_t SystemFiles::read(int fd, void* into, std::size_t size) {
    return ::read(fd, into, size);
}

ssize_t SystemFiles::write(int fd, const void* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
}

int SystemFiles::fsync(int fd) {
    return ::fsync(fd);
}

int SystemFiles::renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    // The plain call where nothing is asked of it: it works on file systems that refuse every flag.
    return flags == 0 ? ::renameat(from_dir, from, to_dir, to)
                      : ::renameat2(from_dir, from, to_dir, to, flags);
}

int SystemFiles::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return ::linkat(from_dir, from, to_dir, to, flags);
}

int SystemFiles::unlinkat(int dir, const char* name, int flags) {
    return ::unlinkat(dir, name, flags);
}

int SystemFiles::mkdirat(int dir, const char* name, mode_t mode) {
    return ::mkdirat(dir, name, mode);
}

int SystemFiles::fstat(int fd, struct stat& info) {
    return ::fstat(fd, &info);
}

int SystemFiles::fstatat(int dir, const char* name, struct stat& info, int flags) {
    return ::fstatat(dir, name, &info, flags);
}

int SystemFiles::flock(int fd, int operation) {
    return ::flock(fd, operation);
}

int SystemFiles::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

std::expected<std::vector<std::string>, ListFailure> SystemFiles::list(int dir) {
    // A descriptor of its own: closedir closes the one fdopendir took, and the caller's stays open.
    const int list_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) {
        return std::unexpected(ListFailure{.error = errno, .begun = false});
    }
    DIR* listing = ::fdopendir(list_fd);
    if (listing == nullptr) {
        const int error = errno;
        ::close(list_fd);
        return std::unexpected(ListFailure{.error = error, .begun = false});
    }
    std::vector<std::string> names;
    int error = 0;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(listing);
    if (error != 0) {
        return std::unexpected(ListFailure{.error = error, .begun = true});
    }
    return names;
}

timespec SystemFiles::file_clock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

} // namespace vesmar_app::platform
