#pragma once
// The system calls that the file layer makes, behind one interface, so that a test can make any one of
// them fail, or cut a write short, and see what the layer above makes of it. Each keeps the shape of
// its system call: -1 with `errno` set on failure. The program holds one `SystemFiles` and hands it
// down by reference; nothing in the file layer calls the system for a file any other way.

#include <cstddef>
#include <expected>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

namespace vesmar_app::platform {

// Why a folder listing failed: the errno, and whether the listing had begun (the folder opened and its
// entries were being read) or the folder could not be opened for it at all.
struct ListFailure {
    int error = 0;
    bool begun = false;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // `dir` is a descriptor of an open folder or AT_FDCWD.
    virtual int openat(int dir, const char* name, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, void* into, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void* bytes, std::size_t size) = 0;
    virtual int fsync(int fd) = 0;
    // renameat2: `flags` 0 replaces what stands under `to`, RENAME_NOREPLACE never does.
    virtual int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) = 0;
    virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) = 0;
    virtual int unlinkat(int dir, const char* name, int flags) = 0;
    virtual int mkdirat(int dir, const char* name, mode_t mode) = 0;
    virtual int fstat(int fd, struct stat& info) = 0;
    virtual int fstatat(int dir, const char* name, struct stat& info, int flags) = 0;
    virtual int flock(int fd, int operation) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    // The names in the open folder `dir` in listing order, "." and ".." left out. `dir` itself stays
    // open and is not moved.
    virtual std::expected<std::vector<std::string>, ListFailure> list(int dir) = 0;
    // The time a file changed now would be stamped with: the kernel's coarse wall clock, which trails
    // its fine one by up to a tick. Whether a stamp can still miss a change is judged by this clock,
    // never by the program's own, which is not the one the file system reads and which can be wrong.
    virtual timespec file_clock() = 0;
};

// The running system's own calls.
class SystemFiles final : public FileSystem {
public:
    int openat(int dir, const char* name, int flags, mode_t mode) override;
    ssize_t read(int fd, void* into, std::size_t size) override;
    ssize_t write(int fd, const void* bytes, std::size_t size) override;
    int fsync(int fd) override;
    int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) override;
    int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
    int unlinkat(int dir, const char* name, int flags) override;
    int mkdirat(int dir, const char* name, mode_t mode) override;
    int fstat(int fd, struct stat& info) override;
    int fstatat(int dir, const char* name, struct stat& info, int flags) override;
    int flock(int fd, int operation) override;
    int fchmod(int fd, mode_t mode) override;
    std::expected<std::vector<std::string>, ListFailure> list(int dir) override;
    timespec file_clock() override;
};

} // namespace vesmar_app::platform
