#pragma once
// The exclusive whole-file lock that orders every writer of the vault record, within this process and
// across processes of the same user. It is a `flock` lock: POSIX record locks (fcntl) belong to the
// process, so two holders inside one process would not exclude each other.

#include <filesystem>
#include <optional>

namespace vesmar_app::platform {

class LockFile {
public:
    // Opens the lock file for reading and writing, creating it (0600) when absent; it is never
    // truncated, written or deleted. Nothing when it cannot be opened.
    static std::optional<LockFile> open(const std::filesystem::path& path);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // Closing the file releases the lock.
    ~LockFile();

    // Takes the exclusive lock over the whole file, waiting as long as another holder keeps it. False
    // when the lock call itself fails.
    bool lock();

private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace vesmar_app::platform
