/*
 * Stamps a file from its open descriptor and later compares that stamp with what a fresh look at
 * the path finds, without opening the file again.
 */
#include "app/src/record/record_stamp.h"

#include "app/src/platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vesmar_app {

std::optional<RecordStamp> RecordStamp::take(platform::FileSystem& files, const std::filesystem::path& path) {
    auto file = platform::open_plain_file(files, path, O_RDONLY);
    struct stat info {};
    if (!file || files.fstat(file->get(), info) != 0) {
        return std::nullopt;
    }
    return RecordStamp(files, std::move(*file), platform::stamp_of(info));
}

bool RecordStamp::current(const std::filesystem::path& path) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW examines a link itself, so a link put under the name fails S_ISREG even
    // when it leads to the stamped file.
    if (files_->fstatat(AT_FDCWD, path.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return platform::stamp_of(info) == stamp_;
}

} // namespace vesmar_app
