#pragma once
// A file system that passes every call to another one: the base of a test's file system that changes
// what one kind of call does and leaves the rest to the real one.

#include "app/src/platform/file_system.h"

namespace vesmar_app::platform {

class PassingFiles : public FileSystem {
public:
    explicit PassingFiles(FileSystem& real) : real_(real) {}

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

protected:
    FileSystem& real_;
};

} // namespace vesmar_app::platform
