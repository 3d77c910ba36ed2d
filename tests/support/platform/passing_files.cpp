/*
 * Forwards each call unchanged to the file system given at construction, returning its result as
 * it comes and leaving errno as that call set it. Only a reference is held, so the other file
 * system must outlive this one. A derived class overrides the calls it alters and reaches the same
 * target through `real_`.
 */
#include "tests/support/platform/passing_files.h"

namespace vesmar_app::platform {

int PassingFiles::openat(int dir, const char* name, int flags, mode_t mode) {
    return real_.openat(dir, name, flags, mode);
}
ssize_t PassingFiles::read(int fd, void* into, std::size_t size) {
    return real_.read(fd, into, size);
}
ssize_t PassingFiles::write(int fd, const void* bytes, std::size_t size) {
    return real_.write(fd, bytes, size);
}
int PassingFiles::fsync(int fd) {
    return real_.fsync(fd);
}
int PassingFiles::renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return real_.renameat(from_dir, from, to_dir, to, flags);
}
int PassingFiles::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return real_.linkat(from_dir, from, to_dir, to, flags);
}
int PassingFiles::unlinkat(int dir, const char* name, int flags) {
    return real_.unlinkat(dir, name, flags);
}
int PassingFiles::mkdirat(int dir, const char* name, mode_t mode) {
    return real_.mkdirat(dir, name, mode);
}
// The two stat calls forward separately, so a class that changes what stat reports must override
// both, as `AgedFiles` does.
int PassingFiles::fstat(int fd, struct stat& info) {
    return real_.fstat(fd, info);
}
int PassingFiles::fstatat(int dir, const char* name, struct stat& info, int flags) {
    return real_.fstatat(dir, name, info, flags);
}
int PassingFiles::flock(int fd, int operation) {
    return real_.flock(fd, operation);
}
int PassingFiles::fchmod(int fd, mode_t mode) {
    return real_.fchmod(fd, mode);
}
std::expected<std::vector<std::string>, ListFailure> PassingFiles::list(int dir) {
    return real_.list(dir);
}

timespec PassingFiles::file_clock() {
    return real_.file_clock();
}

} // namespace vesmar_app::platform
