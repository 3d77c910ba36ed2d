#pragma once
// The exclusive whole-file lock that orders every writer of the vault record, within this process and
// across processes of the same user. It is a `flock` lock: POSIX record locks (fcntl) belong to the
// process, so two holders inside one process would not exclude each other.

#include "app/src/platform/fd.h"

#include <filesystem>
#include <optional>

namespace vesmar_app::platform {

class LockFile {
public:
    // Opens the lock file for reading and writing, creating it (0600) when absent; it is never
    // truncated, written or deleted. Nothing when it cannot be opened, or when the name holds anything
    // but a regular file (a link is never followed, a pipe never waited on).
    static std::optional<LockFile> open(const std::filesystem::path& path);

    // Closing the file releases the lock.
    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;

    // Takes the exclusive lock over the whole file, waiting as long as another holder keeps it. False
    // when the lock call itself fails.
    bool lock();

private:
    explicit LockFile(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

} // namespace vesmar_app::platform
