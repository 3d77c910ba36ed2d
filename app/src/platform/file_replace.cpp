#include "app/src/platform/file_replace.h"

#include "app/src/platform/fd.h"
#include "app/src/platform/plain_file.h"
#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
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
bool still_named(int dir_fd, const char* name, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A temporary file stays behind when its writer died between naming it and renaming it; the next write
// of the same target removes it. Another process may be writing the same target at this moment (two
// windows on one data folder), so a temporary file is removed only when provably abandoned: every writer
// holds an exclusive flock on its temporary file from before it has a name until it is renamed, and the
// kernel drops that lock when the writer dies. A file whose lock cannot be taken at once is left alone.
void remove_stale_temps(int dir_fd, const std::function<bool(std::string_view)>& of_target) {
    const int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(list_fd);
    if (dir == nullptr) {
        ::close(list_fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const auto target = temp_target(entry->d_name);
        if (!target || !of_target(*target)) {
            continue;
        }
        const Fd temp(::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!temp.valid() || ::fstat(temp.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (::flock(temp.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Its writer may have renamed it into place between the open and the lock: then the name is
        // gone, and the file it stood for is the target itself.
        if (still_named(dir_fd, entry->d_name, temp.get())) {
            ::unlinkat(dir_fd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool lock_exclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Gives the unnamed file `fd` a fresh temporary name in the folder.
bool link_unnamed(int fd, int dir_fd, const std::string& name) {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc_path.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    return ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The complete, flushed temporary file: its name in the folder, and the descriptor that holds its lock
// until the rename is done.
struct Staged {
    Fd file;
    std::string name;
};

// Writes and flushes the bytes into a new file of the folder under a fresh temporary name; nothing on
// failure, with nothing left in the folder.
using Pieces = std::span<const std::span<const char>>;

bool write_pieces(int fd, Pieces pieces) {
    for (const auto piece : pieces) {
        if (!write_all(fd, piece)) {
            return false;
        }
    }
    return true;
}

std::optional<Staged> stage(int dir_fd, const std::string& target_name, Pieces bytes) {
    Fd unnamed(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // Locked before it has a name, so no other writer's clean-up can ever take it for abandoned.
    if (unnamed.valid() && lock_exclusive(unnamed.get())) {
        if (!write_pieces(unnamed.get(), bytes) || ::fsync(unnamed.get()) != 0) {
            return std::nullopt;
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = temp_name(target_name);
            if (link_unnamed(unnamed.get(), dir_fd, name)) {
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
        Fd named(::openat(dir_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!named.valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        // Between its creation and the lock, another writer's clean-up may have taken it for
        // abandoned and removed the name: then it starts again under a new one.
        if (!lock_exclusive(named.get())) {
            ::unlinkat(dir_fd, name.c_str(), 0);
            return std::nullopt;
        }
        if (!still_named(dir_fd, name.c_str(), named.get())) {
            continue;
        }
        if (!write_pieces(named.get(), bytes) || ::fsync(named.get()) != 0) {
            ::unlinkat(dir_fd, name.c_str(), 0);
            return std::nullopt;
        }
        return Staged{std::move(named), std::move(name)};
    }
    return std::nullopt;
}

enum class Commit { Replace, NoReplace };

CreateResult write_file(const std::filesystem::path& target, Pieces bytes, Commit commit) {
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        return CreateResult::Failed;
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        return CreateResult::Failed;
    }
    remove_stale_temps(dir.get(), [&](std::string_view temp_of) { return temp_of == name; });
    const auto staged = stage(dir.get(), name, bytes);
    if (!staged) {
        return CreateResult::Failed;
    }
    const char* temp = staged->name.c_str();
    const int renamed = commit == Commit::Replace
                            ? ::renameat(dir.get(), temp, dir.get(), name.c_str())
                            : ::renameat2(dir.get(), temp, dir.get(), name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const bool exists = errno == EEXIST;
        ::unlinkat(dir.get(), temp, 0);
        return exists ? CreateResult::Exists : CreateResult::Failed;
    }
    return ::fsync(dir.get()) == 0 ? CreateResult::Created : CreateResult::Failed;
}

} // namespace

bool replace_file(const std::filesystem::path& target, std::span<const char> bytes) {
    return replace_file(target, Pieces(&bytes, 1));
}

bool replace_file(const std::filesystem::path& target, Pieces pieces) {
    return write_file(target, pieces, Commit::Replace) == CreateResult::Created;
}

CreateResult create_new_file(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_file(target, Pieces(&bytes, 1), Commit::NoReplace);
}

} // namespace vesmar_app::platform
