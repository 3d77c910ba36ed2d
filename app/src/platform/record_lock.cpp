#include "app/src/platform/record_lock.h"

#include "app/src/platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace vesmar_app::platform {

std::optional<LockFile> LockFile::open(const std::filesystem::path& path) {
    auto file = open_plain_file(path, O_RDWR | O_CREAT);
    if (!file) {
        return std::nullopt;
    }
    return LockFile(std::move(*file));
}

bool LockFile::lock() {
    while (flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace vesmar_app::platform
