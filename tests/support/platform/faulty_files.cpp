/*
 * Routes file operations through `next`, which counts and logs the call under the mutex and
 * decides its turn: go to the real file system, fail through `refuse`, or, for a write, go through
 * shortened. `arm` begins a new run by resetting the counts, log and struck flag together. The
 * file clock stands apart: reading it is neither counted nor failed, and `arm` leaves a stopped
 * clock stopped.
 */
#include "tests/support/platform/faulty_files.h"

#include <cerrno>

namespace vesmar_app::platform {

std::string_view call_name(CallKind kind) {
    switch (kind) {
    case CallKind::Open:
        return "open";
    case CallKind::Read:
        return "read";
    case CallKind::Write:
        return "write";
    case CallKind::Fsync:
        return "fsync";
    case CallKind::Rename:
        return "rename";
    case CallKind::Link:
        return "link";
    case CallKind::Unlink:
        return "unlink";
    case CallKind::Mkdir:
        return "mkdir";
    case CallKind::Stat:
        return "stat";
    case CallKind::Lock:
        return "flock";
    case CallKind::Chmod:
        return "fchmod";
    case CallKind::List:
        return "list";
    }
    return "?";
}

void FaultyFiles::arm(std::optional<Fault> fault) {
    const std::lock_guard lock(mutex_);
    counts_.fill(0);
    log_.clear();
    fault_ = fault;
    struck_ = false;
}

std::size_t FaultyFiles::calls(CallKind kind) const {
    const std::lock_guard lock(mutex_);
    // The enumerator's value is the index, so `CallKind` must keep counting from zero and
    // `kCallKinds` must match its length.
    return counts_[static_cast<std::size_t>(kind)];
}

std::vector<CallKind> FaultyFiles::log() const {
    const std::lock_guard lock(mutex_);
    return log_;
}

bool FaultyFiles::struck() const {
    const std::lock_guard lock(mutex_);
    return struck_;
}

void FaultyFiles::set_file_clock(std::optional<timespec> at) {
    const std::lock_guard lock(mutex_);
    file_clock_ = at;
}

FaultyFiles::Turn FaultyFiles::next(CallKind kind) {
    std::function<void()> before;
    {
        const std::lock_guard lock(mutex_);
        const std::size_t count = ++counts_[static_cast<std::size_t>(kind)];
        // Logged before the choice below, so the log's size already includes this call.
        log_.push_back(kind);
        if (!fault_) {
            return Turn::Pass;
        }
        // Tested before the position, since later calls no longer match `nth` but must still fail.
        if (struck_ && fault_->from_then_on) {
            return Turn::Fail;
        }
        // With `nth` 2 and the calls open, write, write, a fault of kind Write picks the third
        // call, while `any_kind` picks the second. Both numbers only grow until the next `arm`, so
        // a fault is chosen at most once, and an `nth` of 0 never matches.
        const bool chosen =
            fault_->any_kind ? fault_->nth == log_.size() : fault_->kind == kind && fault_->nth == count;
        if (!chosen) {
            return Turn::Pass;
        }
        struck_ = true;
        if (!fault_->before) {
            // `cut_short` shortens writes only; another kind of call chosen by `any_kind` fails
            // outright.
            return fault_->cut_short && kind == CallKind::Write ? Turn::Short : Turn::Fail;
        }
        // A copy, so the function stays alive even if it calls `arm` and replaces the fault.
        before = fault_->before;
    }
    // Outside the lock: what it does may make file calls of its own.
    before();
    // The chosen call still does its work, but it counts as struck, so `from_then_on` makes the
    // calls after it fail.
    return Turn::Pass;
}

int FaultyFiles::refuse() {
    const std::lock_guard lock(mutex_);
    // `next` has released the mutex by now, so the fault may have been disarmed in between; EIO
    // stands in then.
    errno = fault_ ? fault_->error : EIO;
    return -1;
}

int FaultyFiles::openat(int dir, const char* name, int flags, mode_t mode) {
    return next(CallKind::Open) == Turn::Pass ? real_.openat(dir, name, flags, mode) : refuse();
}

ssize_t FaultyFiles::read(int fd, void* into, std::size_t size) {
    return next(CallKind::Read) == Turn::Pass ? real_.read(fd, into, size) : refuse();
}

ssize_t FaultyFiles::write(int fd, const void* bytes, std::size_t size) {
    switch (next(CallKind::Write)) {
    case Turn::Pass:
        return real_.write(fd, bytes, size);
    case Turn::Short:
        // Seven bytes become three and one stays one, because halving it would ask for a write of
        // nothing.
        return real_.write(fd, bytes, size > 1 ? size / 2 : size);
    case Turn::Fail:
        break;
    }
    return refuse();
}

int FaultyFiles::fsync(int fd) {
    return next(CallKind::Fsync) == Turn::Pass ? real_.fsync(fd) : refuse();
}

int FaultyFiles::renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return next(CallKind::Rename) == Turn::Pass ? real_.renameat(from_dir, from, to_dir, to, flags)
                                                : refuse();
}

int FaultyFiles::linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return next(CallKind::Link) == Turn::Pass ? real_.linkat(from_dir, from, to_dir, to, flags) : refuse();
}

int FaultyFiles::unlinkat(int dir, const char* name, int flags) {
    return next(CallKind::Unlink) == Turn::Pass ? real_.unlinkat(dir, name, flags) : refuse();
}

int FaultyFiles::mkdirat(int dir, const char* name, mode_t mode) {
    return next(CallKind::Mkdir) == Turn::Pass ? real_.mkdirat(dir, name, mode) : refuse();
}

int FaultyFiles::fstat(int fd, struct stat& info) {
    return next(CallKind::Stat) == Turn::Pass ? real_.fstat(fd, info) : refuse();
}

int FaultyFiles::fstatat(int dir, const char* name, struct stat& info, int flags) {
    return next(CallKind::Stat) == Turn::Pass ? real_.fstatat(dir, name, info, flags) : refuse();
}

int FaultyFiles::flock(int fd, int operation) {
    return next(CallKind::Lock) == Turn::Pass ? real_.flock(fd, operation) : refuse();
}

int FaultyFiles::fchmod(int fd, mode_t mode) {
    return next(CallKind::Chmod) == Turn::Pass ? real_.fchmod(fd, mode) : refuse();
}

std::expected<std::vector<std::string>, ListFailure> FaultyFiles::list(int dir) {
    if (next(CallKind::List) == Turn::Pass) {
        return real_.list(dir);
    }
    // The listing carries its error in the result instead of errno, so it does not go through
    // `refuse`.
    const std::lock_guard lock(mutex_);
    return std::unexpected(
        ListFailure{.error = fault_ ? fault_->error : EIO, .begun = fault_ && fault_->cut_short});
}

// The lock is dropped before the real clock is asked.
timespec FaultyFiles::file_clock() {
    {
        const std::lock_guard lock(mutex_);
        if (file_clock_) {
            return *file_clock_;
        }
    }
    return real_.file_clock();
}

} // namespace vesmar_app::platform
