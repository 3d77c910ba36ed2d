/*
 * Opens the lock file and waits for its exclusive lock as two separate steps, so a freshly opened
 * `LockFile` holds nothing yet.
 */
#include "app/src/platform/record_lock.h"

#include "app/src/platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace vesmar_app::platform {

FileResult<LockFile> LockFile::open(FileSystem& files, const std::filesystem::path& path) {
    auto file = open_plain_file(files, path, O_RDWR | O_CREAT);
    if (!file) {
        return std::unexpected(file.error());
    }
    return LockFile(files, std::move(*file));
}

FileStatus LockFile::lock() {
    while (files_->flock(fd_.get(), LOCK_EX) != 0) {
        // A signal can end the wait early with EINTR; the call is then made again.
        if (errno != EINTR) {
            return std::unexpected(FileError::Failed);
        }
    }
    return {};
}

} // namespace vesmar_app::platform
