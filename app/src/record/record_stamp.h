#pragma once
// Whether vault.json (or another file of the program's own, such as the draft file) is still the very
// file that was read or written, told without reading it again. A stamp keeps the file it was taken of
// open, so that the file's inode number cannot pass to a later file while the stamp lives: the file
// under the name is then the stamped one exactly when its device and inode match, and unchanged when
// its size and its modification and change times match as well. Every writer of these files puts a new
// file in place, and one that wrote into the file itself would move its times, once the stamp is
// settled (`platform::FileStamp::settled`): within the grain of the file system's times a write can
// leave them as they were.

#include "app/src/platform/fd.h"
#include "app/src/platform/file_system.h"
#include "app/src/platform/folder_files.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace vesmar_app {

class RecordStamp {
public:
    // The stamp of the file under `path` as it is now; none when no plain file can be opened there.
    // `files` outlives the stamp and answers `current` too.
    // Taken before the record is read, so that a file put in place between the two makes the stamp
    // stale, never the reverse.
    static std::optional<RecordStamp> take(platform::FileSystem& files, const std::filesystem::path& path);

    // Whether the file under `path` is still the stamped file, unchanged.
    bool current(const std::filesystem::path& path) const;
    const platform::FileStamp& stamp() const { return stamp_; }

private:
    RecordStamp(platform::FileSystem& files, platform::Fd file, const platform::FileStamp& stamp)
        : files_(&files), file_(std::move(file)), stamp_(stamp) {}

    platform::FileSystem* files_;
    platform::Fd file_;
    platform::FileStamp stamp_;
};

} // namespace vesmar_app
