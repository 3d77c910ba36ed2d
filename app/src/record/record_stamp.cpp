#include "app/src/record/record_stamp.h"

#include "app/src/platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vesmar_app {

std::optional<RecordStamp> RecordStamp::take(const std::filesystem::path& path) {
    auto file = platform::open_plain_file(path, O_RDONLY);
    struct stat info {};
    if (!file || ::fstat(file->get(), &info) != 0) {
        return std::nullopt;
    }
    return RecordStamp(std::move(*file), Identity{.device = info.st_dev,
                                                  .inode = info.st_ino,
                                                  .size = info.st_size,
                                                  .modified = info.st_mtim,
                                                  .changed = info.st_ctim});
}

bool RecordStamp::current(const std::filesystem::path& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return same(identity_, Identity{.device = info.st_dev,
                                    .inode = info.st_ino,
                                    .size = info.st_size,
                                    .modified = info.st_mtim,
                                    .changed = info.st_ctim});
}

bool RecordStamp::same(const Identity& a, const Identity& b) {
    const auto same_time = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

} // namespace vesmar_app
