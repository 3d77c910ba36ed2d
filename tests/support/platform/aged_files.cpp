/*
 * Backdates file metadata after the real call has filled it in. Both stat calls end in `shift`,
 * which looks up the device and inode in the result and subtracts the matching age. One mutex
 * guards the ages, and a failed call returns without being shifted.
 */
#include "tests/support/platform/aged_files.h"

#include <stdexcept>
#include <sys/stat.h>

namespace vesmar_app::platform {
namespace {

void back(timespec& time, std::chrono::nanoseconds by) {
    const auto at = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec) - by;
    // Rounding down keeps tv_nsec from going negative, even before the epoch: 10 s 100 ns taken
    // back by 200 ns becomes 9 s 999,999,900 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    time.tv_sec = static_cast<time_t>(seconds.count());
    time.tv_nsec = static_cast<long>((at - seconds).count());
}

} // namespace

void AgedFiles::age(const std::filesystem::path& path, std::chrono::nanoseconds by) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("no file to age at " + path.string());
    }
    const std::lock_guard lock(mutex_);
    // Ageing the same inode again replaces its earlier age.
    aged_[{info.st_dev, info.st_ino}] = by;
}

void AgedFiles::age_all(std::chrono::nanoseconds by) {
    const std::lock_guard lock(mutex_);
    all_ = by;
}

void AgedFiles::shift(struct stat& info) {
    const std::lock_guard lock(mutex_);
    const auto it = aged_.find({info.st_dev, info.st_ino});
    // The two ages add up.
    const auto by = all_ + (it != aged_.end() ? it->second : std::chrono::nanoseconds(0));
    back(info.st_mtim, by);
    back(info.st_ctim, by);
}

int AgedFiles::fstat(int fd, struct stat& info) {
    const int done = real_.fstat(fd, info);
    if (done == 0) {
        shift(info);
    }
    return done;
}

int AgedFiles::fstatat(int dir, const char* name, struct stat& info, int flags) {
    const int done = real_.fstatat(dir, name, info, flags);
    if (done == 0) {
        shift(info);
    }
    return done;
}

} // namespace vesmar_app::platform
