#include "app/src/platform/file_replace.h"

#include "vesmar-core/src/crypto.h"
#include "vesmar-core/src/lower_hex.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesmar_app::platform {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomDigits = 16;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// ".vault.json.<16 hex digits>.tmp": hidden, beside its target, and recognisable as ours.
std::string temp_name(const std::string& target_name) {
    std::array<std::uint8_t, kTempRandomDigits / 2> random{};
    vesmar_core::crypto::random_bytes(random);
    std::string name = "." + target_name + ".";
    vesmar_core::lower_hex(name, random);
    name += kTempSuffix;
    return name;
}

bool is_temp_of(std::string_view entry, const std::string& target_name) {
    const std::size_t prefix = target_name.size() + 2;
    if (entry.size() != prefix + kTempRandomDigits + kTempSuffix.size() || entry[0] != '.' ||
        entry.substr(1, target_name.size()) != target_name || entry[prefix - 1] != '.' ||
        !entry.ends_with(kTempSuffix)) {
        return false;
    }
    for (char c : entry.substr(prefix, kTempRandomDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A temporary file stays behind only when the process died between naming it and renaming it; the
// next write of the same target removes it. Writers of one target are ordered by their owners' locks.
void remove_stale_temps(int dir_fd, const std::string& target_name) {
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
        if (is_temp_of(entry->d_name, target_name)) {
            ::unlinkat(dir_fd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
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

// Writes and flushes the bytes, then answers the temporary name under which the complete file now
// stands in the folder; empty on failure, with nothing left in the folder.
std::string stage(int dir_fd, const std::string& target_name, std::span<const char> bytes) {
    Fd unnamed(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.valid()) {
        if (!write_all(unnamed.get(), bytes) || ::fsync(unnamed.get()) != 0) {
            return {};
        }
        for (int attempt = 0; attempt < 8; ++attempt) {
            std::string name = temp_name(target_name);
            if (link_unnamed(unnamed.get(), dir_fd, name)) {
                return name;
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
            return {};
        }
        if (!write_all(named.get(), bytes) || ::fsync(named.get()) != 0) {
            ::unlinkat(dir_fd, name.c_str(), 0);
            return {};
        }
        return name;
    }
    return {};
}

enum class Commit { Replace, NoReplace };

CreateResult write_file(const std::filesystem::path& target, std::span<const char> bytes, Commit commit) {
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        return CreateResult::Failed;
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        return CreateResult::Failed;
    }
    remove_stale_temps(dir.get(), name);
    const std::string temp = stage(dir.get(), name, bytes);
    if (temp.empty()) {
        return CreateResult::Failed;
    }
    const int renamed = commit == Commit::Replace
                            ? ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str())
                            : ::renameat2(dir.get(), temp.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const bool exists = errno == EEXIST;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return exists ? CreateResult::Exists : CreateResult::Failed;
    }
    return ::fsync(dir.get()) == 0 ? CreateResult::Created : CreateResult::Failed;
}

} // namespace

bool replace_file(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_file(target, bytes, Commit::Replace) == CreateResult::Created;
}

CreateResult create_new_file(const std::filesystem::path& target, std::span<const char> bytes) {
    return write_file(target, bytes, Commit::NoReplace);
}

} // namespace vesmar_app::platform
