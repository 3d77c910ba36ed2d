#include "app/src/platform/file_replace.h"

#include "app/src/platform/fd.h"
#include "app/src/platform/plain_file.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesmar_app::platform {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomDigits = 16;

// ".vault.json.<16 hex digits>.tmp": hidden, beside its target, and recognisable as ours.
std::string temp_name(const std::string& target_name) {
    std::array<std::uint8_t, kTempRandomDigits / 2> random{};
    vesmar_core::crypto::random_bytes(random);
    std::string name = "." + target_name + ".";
    vesmar_core::lower_hex(name, random);
    name += kTempSuffix;
    return name;
}

// The target whose temporary file `entry` is, or nothing when it is no temporary file of ours.
std::optional<std::string_view> temp_target(std::string_view entry) {
    const std::size_t tail = 1 + kTempRandomDigits + kTempSuffix.size();
    if (entry.size() < 2 + tail || entry[0] != '.' || !entry.ends_with(kTempSuffix) ||
        entry[entry.size() - tail] != '.') {
        return std::nullopt;
    }
    for (char c : entry.substr(entry.size() - tail + 1, kTempRandomDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return entry.substr(1, entry.size() - 1 - tail);
}

// The same file under both: the name was not taken away or replaced meanwhile.
bool still_named(FileSystem& files, int dir_fd, const char* name, int fd) {
    struct stat named {};
    struct stat opened {};
    return files.fstatat(dir_fd, name, named, AT_SYMLINK_NOFOLLOW) == 0 && files.fstat(fd, opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A temporary file stays behind when its writer died between naming it and renaming it; the next write
// of the same target removes it. Another process may be writing the same target at this moment (two
// windows on one data folder), so a temporary file is removed only when provably abandoned: every writer
// holds an exclusive flock on its temporary file from before it has a name until it is renamed, and the
// kernel drops that lock when the writer dies. A file whose lock cannot be taken at once is left alone.
void remove_stale_temps(FileSystem& files, int dir_fd, std::string_view of_target) {
    const auto names = files.list(dir_fd);
    if (!names) {
        return;
    }
    for (const auto& entry : *names) {
        const auto target = temp_target(entry);
        if (!target || *target != of_target) {
            continue;
        }
        const Fd temp(files.openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        struct stat info {};
        if (!temp.valid() || files.fstat(temp.get(), info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (files.flock(temp.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Its writer may have renamed it into place between the open and the lock: then the name is
        // gone, and the file it stood for is the target itself.
        if (still_named(files, dir_fd, entry.c_str(), temp.get())) {
            files.unlinkat(dir_fd, entry.c_str(), 0);
        }
    }
}

bool lock_exclusive(FileSystem& files, int fd) {
    while (files.flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Gives the unnamed file `fd` a fresh temporary name in the folder.
bool link_unnamed(FileSystem& files, int fd, int dir_fd, const std::string& name) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    if (files.linkat(AT_FDCWD, proc_path.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return files.linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The complete, flushed temporary file: its name in the folder, and the descriptor that holds its lock
// until the rename is done.
struct Staged {
    Fd file;
    std::string name;
};

using Pieces = std::span<const std::span<const char>>;

FileStatus write_pieces(FileSystem& files, int fd, Pieces pieces) {
    for (const auto piece : pieces) {
        if (auto written = write_all(files, fd, piece); !written) {
            return written;
        }
    }
    if (files.fsync(fd) != 0) {
        return std::unexpected(FileError::WriteFailed);
    }
    return {};
}

// Writes and flushes the bytes into a new file of the folder under a fresh temporary name; on failure
// nothing is left in the folder, and the error tells whether the file could not be made (`NotWritable`)
// or not be written (`WriteFailed`).
FileResult<Staged> stage(FileSystem& files, int dir_fd, const std::string& target_name, Pieces bytes) {
    Fd unnamed(files.openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // Locked before it has a name, so no other writer's clean-up can ever take it for abandoned.
    if (unnamed.valid() && lock_exclusive(files, unnamed.get())) {
        if (auto written = write_pieces(files, unnamed.get(), bytes); !written) {
            return std::unexpected(written.error());
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = temp_name(target_name);
            if (link_unnamed(files, unnamed.get(), dir_fd, name)) {
                return Staged{std::move(unnamed), std::move(name)};
            }
            if (errno != EEXIST) {
                break;
            }
        }
        // Linking an unnamed file needs /proc or a capability; without them the named form below
        // still saves, where giving up would make every save fail.
    }
    // Filesystems without unnamed files: a named temporary file, created new and never followed.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = temp_name(target_name);
        Fd named(
            files.openat(dir_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!named.valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return std::unexpected(FileError::NotWritable);
        }
        // Between its creation and the lock, another writer's clean-up may have taken it for
        // abandoned and removed the name: then it starts again under a new one.
        if (!lock_exclusive(files, named.get())) {
            files.unlinkat(dir_fd, name.c_str(), 0);
            return std::unexpected(FileError::NotWritable);
        }
        if (!still_named(files, dir_fd, name.c_str(), named.get())) {
            continue;
        }
        if (auto written = write_pieces(files, named.get(), bytes); !written) {
            files.unlinkat(dir_fd, name.c_str(), 0);
            return std::unexpected(written.error());
        }
        return Staged{std::move(named), std::move(name)};
    }
    return std::unexpected(FileError::NotWritable);
}

FileStatus write_file(FileSystem& files, const std::filesystem::path& target, Pieces bytes,
                      unsigned rename_flags) {
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        return std::unexpected(FileError::Failed);
    }
    Fd dir(files.openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dir.valid()) {
        return std::unexpected(errno == ENOENT ? FileError::Missing : FileError::Failed);
    }
    remove_stale_temps(files, dir.get(), name);
    const auto staged = stage(files, dir.get(), name, bytes);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    const char* temp = staged->name.c_str();
    if (files.renameat(dir.get(), temp, dir.get(), name.c_str(), rename_flags) != 0) {
        const bool exists = errno == EEXIST;
        files.unlinkat(dir.get(), temp, 0);
        return std::unexpected(exists ? FileError::Exists : FileError::MoveFailed);
    }
    if (files.fsync(dir.get()) != 0) {
        return std::unexpected(FileError::NotFlushed);
    }
    return {};
}

} // namespace

FileStatus replace_file(FileSystem& files, const std::filesystem::path& target, std::span<const char> bytes) {
    return replace_file(files, target, Pieces(&bytes, 1));
}

FileStatus replace_file(FileSystem& files, const std::filesystem::path& target, Pieces pieces) {
    return write_file(files, target, pieces, 0);
}

FileStatus create_new_file(FileSystem& files, const std::filesystem::path& target,
                           std::span<const char> bytes) {
    return write_file(files, target, Pieces(&bytes, 1), RENAME_NOREPLACE);
}

} // namespace vesmar_app::platform
