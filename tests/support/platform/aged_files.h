#pragma once
// A file system that dates files back, as a folder whose files have lain untouched for that long, or one
// kept by a file system whose clock runs behind this computer's: the modification and status-change
// times of the files chosen with `age` (by their inode, so a file written anew under the same name is
// fresh again), and of everything after `age_all`. Every other call goes to the real file system.

#include "tests/support/platform/passing_files.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <utility>

namespace vesmar_app::platform {

class AgedFiles final : public PassingFiles {
public:
    using PassingFiles::PassingFiles;

    // The file at `path` as it stands now.
    void age(const std::filesystem::path& path, std::chrono::nanoseconds by);
    void age_all(std::chrono::nanoseconds by);

    int fstat(int fd, struct stat& info) override;
    int fstatat(int dir, const char* name, struct stat& info, int flags) override;

private:
    void shift(struct stat& info);

    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, std::chrono::nanoseconds> aged_;
    std::chrono::nanoseconds all_{0};
};

} // namespace vesmar_app::platform
