/*
 * Reads, lists, writes and removes the entries of a directory that is held open by descriptor. New
 * content takes one path: `stage` writes and flushes a temporary file in the same directory, a
 * rename or a link puts it under its final name, and the directory is flushed last. Reads go
 * through `read_plain`, which returns the bytes together with the identity that `remove_exact` can
 * later compare. `remove_stale_temporaries` clears what interrupted writers left, recognising the
 * names that `temp_name` builds.
 */
#include "app/src/platform/folder_files.h"

#include "app/src/platform/fd.h"
#include "app/src/platform/plain_file.h"
#include "vesmar-core/src/crypto/uuid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace vesmar_app::platform {
namespace {

constexpr std::string_view kTempPrefix = ".vesmar-";
constexpr std::string_view kTempSuffix = ".tmp";

// ENOTDIR counts as missing because a file standing where a folder is needed means that nothing
// can exist below it. Callers that must tell a link or a file under the name itself test for that
// before they come here.
FileError failure_of(int error) {
    return error == ENOENT || error == ENOTDIR ? FileError::Missing : FileError::Failed;
}

EntryKind kind_of(mode_t mode) {
    return S_ISREG(mode)   ? EntryKind::Regular
           : S_ISDIR(mode) ? EntryKind::Directory
           : S_ISLNK(mode) ? EntryKind::Link
                           : EntryKind::Other;
}

std::chrono::nanoseconds since_epoch(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{
        .device = info.st_dev, .inode = info.st_ino, .size = info.st_size, .modified = info.st_mtim};
}

// The result is 48 characters long: 8 of prefix, 36 of UUID and 4 of suffix. `is_temporary_name`
// checks exactly this shape, so a change here must be made there too, or leftovers are no longer
// recognised.
std::string temp_name() {
    return std::string(kTempPrefix) + vesmar_core::crypto::random_uuid() + std::string(kTempSuffix);
}

// A complete, flushed temporary file in `dir`: its name, or the step that failed (`NotWritable` or
// `WriteFailed`) with nothing left behind.
FileResult<std::string> stage(FileSystem& files, int dir, std::string_view bytes) {
    // Only a name that is already taken leads to another attempt, each with a fresh UUID; any
    // other failure to create the file ends the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = temp_name();
        const int fd =
            files.openat(dir, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::unexpected(FileError::NotWritable);
        }
        // The flush comes before any rename, so that the final name cannot come to stand for bytes
        // that never reached the disk. It is skipped when the write has already failed.
        const bool written = write_all(files, fd, bytes) && files.fsync(fd) == 0;
        // Closed on its own line so that a failed write releases the descriptor too. The result
        // counts, since some file systems report a write error only on close.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            files.unlinkat(dir, name.c_str(), 0);
            return std::unexpected(FileError::WriteFailed);
        }
        return name;
    }
    return std::unexpected(FileError::NotWritable);
}

} // namespace

FileStamp stamp_of(const struct stat& info) {
    return FileStamp{.identity = identity_of(info), .changed = info.st_ctim};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return identity == other.identity && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
}

// Only the seconds are lowered, so the nanoseconds need no borrow. With `since` at 100 s + 5 ns
// and a grain of 2 s the limit is 98 s + 5 ns: a time equal to it passes, 98 s + 6 ns does not.
bool FileStamp::settled(timespec since) const {
    const timespec limit{.tv_sec = since.tv_sec - static_cast<time_t>(kStampGrain.count()),
                         .tv_nsec = since.tv_nsec};
    const auto by_limit = [&](const timespec& time) {
        return time.tv_sec < limit.tv_sec || (time.tv_sec == limit.tv_sec && time.tv_nsec <= limit.tv_nsec);
    };
    return by_limit(identity.modified) && by_limit(changed);
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool is_temporary_name(std::string_view name) {
    // The exact length is tested first, which keeps prefix and suffix from overlapping and
    // guarantees the 36 characters taken below.
    if (name.size() != kTempPrefix.size() + 36 + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(kTempSuffix)) {
        return false;
    }
    const std::string_view id = name.substr(kTempPrefix.size(), 36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Hyphens of the 8-4-4-4-12 grouping: 8 digits put the first at index 8, and each group of
        // 4 moves the next one on by 5, to 13, 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hyphen ? c != '-' : !hex) {
            return false;
        }
    }
    return true;
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
Directory::Directory(Directory&& other) noexcept : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        files_ = other.files_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Directory::~Directory() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileResult<Directory> Directory::open(FileSystem& files, const std::filesystem::path& path) {
    const int fd = files.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        if (error != ELOOP && error != ENOTDIR) {
            return std::unexpected(failure_of(error));
        }
        // A link or a file under that name; or a missing folder on the way to it.
        struct stat info {};
        // ENOTDIR alone is ambiguous. For "a/b/c" with a file at "b" this call fails with ENOTDIR
        // as well and the answer is `Missing`; with a file or a link at "c" it succeeds and the
        // answer is `NotPlain`.
        if (files.fstatat(AT_FDCWD, path.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(failure_of(errno));
        }
        return std::unexpected(FileError::NotPlain);
    }
    return Directory(files, fd);
}

FileResult<Directory> Directory::open_child(std::string_view name) const {
    const std::string child(name);
    const int fd = files_->openat(fd_, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        // ELOOP: a link; ENOTDIR: a file of that name.
        if (error == ELOOP || error == ENOTDIR) {
            return std::unexpected(FileError::NotPlain);
        }
        return std::unexpected(failure_of(error));
    }
    return Directory(*files_, fd);
}

FileResult<Directory> Directory::make_child(std::string_view name) const {
    const std::string child(name);
    // EEXIST says only that something has the name; `open_child` then finds out whether it is a
    // directory and refuses a link or a file.
    if (files_->mkdirat(fd_, child.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(FileError::Failed);
    }
    return open_child(name);
}

FileResult<std::vector<std::string>> Directory::list() const {
    auto names = files_->list(fd_);
    if (!names) {
        return std::unexpected(names.error().begun ? FileError::Incomplete : FileError::Failed);
    }
    return std::move(*names);
}

FileResult<EntryInfo> Directory::examine(std::string_view name) const {
    const std::string entry(name);
    struct stat info {};
    if (files_->fstatat(fd_, entry.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(failure_of(errno));
    }
    return EntryInfo{.kind = kind_of(info.st_mode), .size = info.st_size, .stamp = stamp_of(info)};
}

// Device and inode together name a directory, and both stay in use while the descriptors are open,
// so the pair cannot pass to another directory between the two calls. A failure of either call
// answers false.
bool Directory::same_as(const Directory& other) const {
    struct stat a {};
    struct stat b {};
    return files_->fstat(fd_, a) == 0 && other.files_->fstat(other.fd_, b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool Directory::reaches(std::string_view name) const {
    const std::string entry(name);
    struct stat info {};
    return files_->fstatat(fd_, entry.c_str(), info, 0) == 0;
}

FileResult<FileBytes> Directory::read_regular(std::string_view name, std::size_t limit) const {
    return read_plain(name, limit, false);
}

FileResult<FileBytes> Directory::read_start(std::string_view name, std::size_t limit) const {
    return read_plain(name, limit, true);
}

FileResult<FileBytes> Directory::read_plain(std::string_view name, std::size_t limit, bool cut) const {
    const std::string entry(name);
    const int fd =
        files_->openat(fd_, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        const int error = errno;
        return std::unexpected(error == ELOOP ? FileError::NotPlain : failure_of(error));
    }
    const Fd file(fd);
    struct stat info {};
    if (files_->fstat(fd, info) != 0) {
        return std::unexpected(FileError::Failed);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(FileError::NotPlain);
    }
    // A first refusal by the reported size, before any memory is taken; the count after the loop
    // catches a file that grows later.
    if (!cut && static_cast<std::uintmax_t>(info.st_size) > limit) {
        return std::unexpected(FileError::TooLarge);
    }
    FileBytes out;
    out.identity = identity_of(info);
    out.changed = info.st_ctim;
    // At most one byte past the bound, so that a file that grew since it was examined is still caught.
    out.bytes.resize(std::min(limit + 1, static_cast<std::size_t>(info.st_size) + 1));
    std::size_t filled = 0;
    // With a limit of 10 and a file of 4 bytes the buffer starts at 5: one read fills 4, the next
    // returns 0 and ends the loop. The spare byte lets the end be seen without enlarging the
    // buffer.
    while (filled < out.bytes.size()) {
        const ssize_t got = files_->read(fd, out.bytes.data() + filled, out.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FileError::Incomplete);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
        // A full buffer within the limit means the file is longer than it was when examined. In
        // the example above the buffer grows from 5 to 11, the limit plus one, and once 11 bytes
        // are in, the loop stops.
        if (filled == out.bytes.size() && filled <= limit) {
            out.bytes.resize(std::min(limit + 1, out.bytes.size() + 65'536));
        }
    }
    // With `cut` the extra byte stays in the result, so a length above `limit` tells the caller
    // that the file was longer.
    if (filled > limit && !cut) {
        return std::unexpected(FileError::TooLarge);
    }
    out.bytes.resize(filled);
    return out;
}

FileStatus Directory::create_new(std::string_view name, std::string_view bytes) const {
    const std::string target(name);
    const auto temp = stage(*files_, fd_, bytes);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    // The check for an existing name and the move are one step in the kernel, so a file that
    // another program creates meanwhile is not overwritten.
    int moved = files_->renameat(fd_, temp->c_str(), fd_, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        // A file system without the flag: a hard link is refused just as well when the name exists.
        moved = files_->linkat(fd_, temp->c_str(), fd_, target.c_str(), 0);
    }
    // Read before the unlink below, which may set errno anew.
    const bool exists = moved != 0 && errno == EEXIST;
    // After a rename the temporary name is already gone and this finds nothing. After a link it
    // drops the second name, and the file stays under `target`.
    files_->unlinkat(fd_, temp->c_str(), 0);
    if (moved != 0) {
        return std::unexpected(exists ? FileError::Exists : FileError::MoveFailed);
    }
    // `stage` flushed the bytes; this flushes the directory entry, without which the new name
    // could be lost in a power cut.
    if (files_->fsync(fd_) != 0) {
        return std::unexpected(FileError::NotFlushed);
    }
    return {};
}

FileStatus Directory::replace(std::string_view name, std::string_view bytes) const {
    const std::string target(name);
    const auto temp = stage(*files_, fd_, bytes);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    // A rename swaps the entry in one step, so whoever opens the name gets either the old file or
    // the complete new one.
    if (files_->renameat(fd_, temp->c_str(), fd_, target.c_str(), 0) != 0) {
        files_->unlinkat(fd_, temp->c_str(), 0);
        return std::unexpected(FileError::MoveFailed);
    }
    if (files_->fsync(fd_) != 0) {
        return std::unexpected(FileError::NotFlushed);
    }
    return {};
}

FileStatus Directory::remove_exact(std::string_view name, const FileIdentity& expected) const {
    const std::string entry(name);
    struct stat info {};
    if (files_->fstatat(fd_, entry.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(errno == ENOENT ? FileError::Changed : FileError::Failed);
    }
    // The identity leaves out the status change time, so a change of permissions alone does not
    // stop the removal.
    if (!S_ISREG(info.st_mode) || !(identity_of(info) == expected)) {
        return std::unexpected(FileError::Changed);
    }
    if (files_->unlinkat(fd_, entry.c_str(), 0) != 0) {
        return std::unexpected(FileError::Failed);
    }
    return {};
}

// With the clock at 10:00, the directory last changed at 9:50 and the file's times at 8:00 and
// 8:30, the answer is 80 minutes. It stands still while no entry of the directory changes, and a
// file time later than the directory's gives zero rather than a negative age.
std::chrono::nanoseconds Directory::unchanged_for(const FileStamp& stamp) const {
    struct stat own {};
    if (files_->fstat(fd_, own) != 0) {
        return std::chrono::nanoseconds(0);
    }
    // The clock the file system stamps files with, through the seam like every other file call.
    const timespec now = files_->file_clock();
    // The directory changes whenever an entry comes, goes or is replaced: the folder's own latest time.
    const auto latest =
        std::min(since_epoch(now), std::max(since_epoch(own.st_mtim), since_epoch(own.st_ctim)));
    const auto changed = std::max(since_epoch(stamp.identity.modified), since_epoch(stamp.changed));
    return latest > changed ? latest - changed : std::chrono::nanoseconds(0);
}

void Directory::remove_stale_temporaries() const {
    auto names = list();
    if (!names) {
        return;
    }
    for (const auto& name : *names) {
        if (!is_temporary_name(name)) {
            continue;
        }
        struct stat info {};
        // A file aged exactly `kStaleTemporaryAge` stays. Each removal moves the directory's own
        // times, so names later in the same pass may be measured against a newer time. A failed
        // unlink is ignored, and the file remains for a later call.
        if (files_->fstatat(fd_, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            unchanged_for(stamp_of(info)) > kStaleTemporaryAge) {
            files_->unlinkat(fd_, name.c_str(), 0);
        }
    }
}

} // namespace vesmar_app::platform
