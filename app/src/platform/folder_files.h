#pragma once
// Files of a folder that other programs write at the same time (the sync folder), reached only relative
// to directories opened once: a directory swapped for a link afterwards cannot redirect any later step.
// Nothing here follows a link, opens anything but a plain file, or waits on a pipe or device node.

#include "app/src/platform/file_error.h"
#include "app/src/platform/file_system.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace vesmar_app::platform {

// What identifies one file's content on disk: removal re-checks all four just before it unlinks.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const;
};

// How far behind the moment a stamp is taken its file's times must lie for every later change of the
// file to move them: file systems keep times in steps of up to two seconds (whole seconds on ext4 with
// small inodes, two on FAT), and changes within one step carry equal times.
inline constexpr std::chrono::seconds kStampGrain{2};

// The identity together with when the file's status last changed, a time that every write, rename or
// time-setting moves and that no program can set back: an equal stamp means the same, unmodified file,
// once the stamp is settled.
struct FileStamp {
    FileIdentity identity;
    timespec changed{};

    bool operator==(const FileStamp& other) const;
    // Whether every later change of the file must show in its stamp: both its times lie a whole grain
    // before `since`, a reading of the file clock (`FileSystem::file_clock`) taken before the stamp. A
    // file changed within the grain can change again with equal times, and be replaced by a file of the
    // same size that the file system gives its freed inode, under an equal stamp. A modification time
    // ahead of the clock (set by a program, or carried over from a device whose clock runs ahead) keeps
    // the stamp unsettled.
    bool settled(timespec since) const;
};

// The stamp of the file that `info` describes.
FileStamp stamp_of(const struct stat& info);

enum class EntryKind { Regular, Directory, Link, Other };

struct EntryInfo {
    EntryKind kind = EntryKind::Other;
    off_t size = 0;
    FileStamp stamp{};
};

struct FileBytes {
    std::string bytes{};
    FileIdentity identity;
    // Taken on the open file before its bytes were read.
    timespec changed{};

    FileStamp stamp() const { return FileStamp{.identity = identity, .changed = changed}; }
};

inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(1);

class Directory {
public:
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    // The directory at `path`, reached through `files` (which outlives it) in every later step; its
    // last component must not be a link (`NotPlain`, as for a file under that name).
    [[nodiscard]] static FileResult<Directory> open(FileSystem& files, const std::filesystem::path& path);
    // The subdirectory `name`, never through a link.
    [[nodiscard]] FileResult<Directory> open_child(std::string_view name) const;
    // Creates the subdirectory `name` (0700) when missing, then opens it as `open_child` does.
    [[nodiscard]] FileResult<Directory> make_child(std::string_view name) const;

    // The entry's names in listing order, "." and ".." left out; `Incomplete` when the listing fails
    // after it was opened.
    [[nodiscard]] FileResult<std::vector<std::string>> list() const;
    // The entry itself, not what a link points to.
    [[nodiscard]] FileResult<EntryInfo> examine(std::string_view name) const;
    // Whether `other` is this very directory.
    [[nodiscard]] bool same_as(const Directory& other) const;

    // Whether something can be examined at `name` when links are followed: not for a missing name, nor
    // for a link that leads nowhere. Nothing is opened.
    [[nodiscard]] bool reaches(std::string_view name) const;

    // The whole plain file `name`, at most `limit` bytes: opened without following a link and without
    // blocking, checked to be a plain file on the open descriptor, read to limit + 1 bytes at most.
    [[nodiscard]] FileResult<FileBytes> read_regular(std::string_view name, std::size_t limit) const;
    // The same, but a file longer than `limit` comes back cut after limit + 1 bytes rather than refused,
    // for a reader that refuses such a file alone and goes on with the others.
    [[nodiscard]] FileResult<FileBytes> read_start(std::string_view name, std::size_t limit) const;

    // How long a file of this directory with the stamps `stamp` has stood unchanged, as the file system
    // tells it: from the later of its modification and status change to the latest change of the
    // directory, and never past this computer's clock; zero when the directory cannot be examined. A
    // cloud drive may hand a file over with its writer's modification time, hours off this computer's
    // clock, but its status changes as it arrives; a file system that keeps another computer's time (a
    // network share) stamps the directory by that time as well. So no clock of one device, this one's
    // or the writer's, makes a file of another device look old.
    [[nodiscard]] std::chrono::nanoseconds unchanged_for(const FileStamp& stamp) const;

    // Creates `name` with exactly `bytes`, never replacing anything: a temporary file ".vesmar-<uuid>.tmp"
    // created exclusively (0600), written, flushed and moved to its name without replacing (a link and
    // an unlink where the file system refuses that move), then the directory flushed. The temporary file
    // is gone on every way out. `Exists` when a file of that name exists; `NotWritable`, `WriteFailed`
    // and `MoveFailed` leave nothing under the name; `NotFlushed` leaves the new file there.
    [[nodiscard]] FileStatus create_new(std::string_view name, std::string_view bytes) const;
    // Replaces the entry `name` (never what it links to) with exactly `bytes` through a temporary file.
    [[nodiscard]] FileStatus replace(std::string_view name, std::string_view bytes) const;
    // Unlinks `name` only while it is still the plain file described by `expected`; `Changed` when it
    // is not (replaced or rewritten since it was read, or gone), and it stays.
    [[nodiscard]] FileStatus remove_exact(std::string_view name, const FileIdentity& expected) const;
    // Removes temporary files of ours that a writer left behind when it was ended before it could remove
    // them: only those that have stood unchanged for `kStaleTemporaryAge` (`unchanged_for`). Other
    // devices write their temporary files into the same shared folder, and one removed in flight makes
    // that device's write fail; no write of a node or presence file lasts anywhere near that long.
    void remove_stale_temporaries() const;

private:
    Directory(FileSystem& files, int fd) : files_(&files), fd_(fd) {}
    [[nodiscard]] FileResult<FileBytes> read_plain(std::string_view name, std::size_t limit, bool cut) const;
    FileSystem* files_;
    int fd_ = -1;
};

// ".vesmar-" + a hyphenated UUID + ".tmp".
bool is_temporary_name(std::string_view name);

} // namespace vesmar_app::platform
