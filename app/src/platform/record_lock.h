#pragma once
// The exclusive whole-file lock that orders every writer of the vault record, within this process and
// across processes of the same user. It is a `flock` lock: POSIX record locks (fcntl) belong to the
// process, so two holders inside one process would not exclude each other.

#include "app/src/platform/fd.h"
#include "app/src/platform/file_error.h"
#include "app/src/platform/file_system.h"

#include <filesystem>

namespace vesmar_app::platform {

class LockFile {
public:
    // Opens the lock file for reading and writing, creating it (0600) when absent; it is never
    // truncated, written or deleted. An error when it cannot be opened, or when the name holds anything
    // but a regular file (a link is never followed, a pipe never waited on). `files` outlives it.
    [[nodiscard]] static FileResult<LockFile> open(FileSystem& files, const std::filesystem::path& path);

    // Closing the file releases the lock.
    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;

    // Takes the exclusive lock over the whole file, waiting as long as another holder keeps it. `Failed`
    // when the lock call itself fails.
    [[nodiscard]] FileStatus lock();

private:
    LockFile(FileSystem& files, Fd fd) : files_(&files), fd_(std::move(fd)) {}
    FileSystem* files_;
    Fd fd_;
};

} // namespace vesmar_app::platform
