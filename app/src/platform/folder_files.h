#pragma once
// Files of a folder that other programs write at the same time (the sync folder), reached only relative
// to directories opened once: a directory swapped for a link afterwards cannot redirect any later step.
// Nothing here follows a link, opens anything but a plain file, or waits on a pipe or device node.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <expected>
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

// The identity together with when the file's status last changed, a time that every write, rename or
// time-setting moves and that no program can set back: an equal stamp means the same, unmodified file.
struct FileStamp {
    FileIdentity identity;
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

// The stamp of the file that `info` describes.
FileStamp stamp_of(const struct stat& info);

enum class EntryKind { Regular, Directory, Link, Other };

struct EntryInfo {
    EntryKind kind = EntryKind::Other;
    off_t size = 0;
    FileStamp stamp{};
};

enum class Failure {
    Missing,    // nothing under that name (ENOENT, ENOTDIR)
    NotRegular, // a link, a directory, a pipe, a socket or a device node
    TooLarge,   // more bytes than the bound
    Incomplete, // a listing or a read that failed after it had begun
    Failed,     // any other error
};

struct FileBytes {
    std::string bytes{};
    FileIdentity identity;
    // Taken on the open file before its bytes were read.
    timespec changed{};

    FileStamp stamp() const { return FileStamp{.identity = identity, .changed = changed}; }
};

enum class Created {
    Done,
    Exists,      // a file of that name exists; nothing was replaced
    NotWritable, // the temporary file could not be created
    WriteFailed, // writing or flushing it failed
    MoveFailed,  // the move to its name failed for another reason
};

enum class Removed { Done, Changed, Failed };

inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(1);

class Directory {
public:
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    // The directory at `path`; its last component must not be a link.
    static std::expected<Directory, Failure> open(const std::filesystem::path& path);
    // The subdirectory `name`, never through a link.
    std::expected<Directory, Failure> open_child(std::string_view name) const;
    // Creates the subdirectory `name` (0700) when missing, then opens it as `open_child` does.
    std::expected<Directory, Failure> make_child(std::string_view name) const;

    // The entry's names in listing order, "." and ".." left out; `Incomplete` when the listing fails
    // after it was opened.
    std::expected<std::vector<std::string>, Failure> list() const;
    // The entry itself, not what a link points to.
    std::expected<EntryInfo, Failure> examine(std::string_view name) const;

    // The whole plain file `name`, at most `limit` bytes: opened without following a link and without
    // blocking, checked to be a plain file on the open descriptor, read to limit + 1 bytes at most.
    std::expected<FileBytes, Failure> read_regular(std::string_view name, std::size_t limit) const;

    // Creates `name` with exactly `bytes`, never replacing anything: a temporary file ".vesmar-<uuid>.tmp"
    // created exclusively (0600), written, flushed and moved to its name without replacing (a link and
    // an unlink where the file system refuses that move), then the directory flushed. The temporary file
    // is gone on every way out.
    Created create_new(std::string_view name, std::string_view bytes) const;
    // Replaces the entry `name` (never what it links to) with exactly `bytes` through a temporary file.
    bool replace(std::string_view name, std::string_view bytes) const;
    // Unlinks `name` only while it is still the plain file described by `expected`; `Changed` when it
    // is not (replaced or rewritten since it was read), and it stays.
    Removed remove_exact(std::string_view name, const FileIdentity& expected) const;
    // Removes temporary files of ours that a writer left behind when it was ended before it could remove
    // them: only those untouched for `kStaleTemporaryAge`. Other devices write their temporary files into
    // the same shared folder, and one removed in flight makes that device's write fail; no write of a
    // node or presence file lasts anywhere near that long.
    void remove_stale_temporaries() const;

    int fd() const { return fd_; }

private:
    explicit Directory(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// ".vesmar-" + a hyphenated UUID + ".tmp".
bool is_temporary_name(std::string_view name);

} // namespace vesmar_app::platform
