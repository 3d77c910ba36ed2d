#pragma once
// A file system that passes every call to the real one, counts the calls of each kind, and can make
// one chosen call go wrong: fail with an errno, or (for a write) take only part of the bytes, as a
// full disk or a signal does. A test counts the calls of a clean run first, then walks each one. Its
// file clock can be stopped at any time, for time that passes or a system clock that someone sets.

#include "app/src/platform/file_system.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vesmar_app::platform {

enum class CallKind { Open, Read, Write, Fsync, Rename, Link, Unlink, Mkdir, Stat, Lock, Chmod, List };
inline constexpr std::size_t kCallKinds = 12;
inline constexpr std::array<CallKind, kCallKinds> kAllCallKinds = {
    CallKind::Open,   CallKind::Read,  CallKind::Write, CallKind::Fsync, CallKind::Rename, CallKind::Link,
    CallKind::Unlink, CallKind::Mkdir, CallKind::Stat,  CallKind::Lock,  CallKind::Chmod,  CallKind::List};

std::string_view call_name(CallKind kind);

// What the chosen call does instead of its work.
struct Fault {
    CallKind kind = CallKind::Write;
    // 1 for the first call of that kind after the fault is set; of any kind with `any_kind`, `kind`
    // then left aside.
    std::size_t nth = 1;
    // The errno it fails with; for a write with `cut_short`, none: it writes a part and succeeds.
    int error = EIO;
    // A write that takes only the first half of its bytes (at least one) and answers that count; a
    // listing that fails after it has begun rather than at its start.
    bool cut_short = false;
    // Every later call of any kind fails as well, with the same errno: the program stops there, as if
    // killed, with nothing cleaned up behind it.
    bool from_then_on = false;
    // Instead of going wrong, the chosen call first runs this (locking the vault, say) and then does
    // its work: something else lands between two file steps.
    std::function<void()> before{};
    bool any_kind = false;
};

class FaultyFiles final : public FileSystem {
public:
    explicit FaultyFiles(FileSystem& real) : real_(real) {}

    // Counts from zero again, with `fault` (or none) to come.
    void arm(std::optional<Fault> fault);
    // The calls of `kind` since the last `arm`.
    std::size_t calls(CallKind kind) const;
    // Whether the armed fault has struck.
    bool struck() const;
    // The kind of every call since the last `arm`, in order.
    std::vector<CallKind> log() const;
    // The file clock stands at `at` until set again; with none it is the real one.
    void set_file_clock(std::optional<timespec> at);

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

private:
    enum class Turn { Pass, Fail, Short };
    // Counts the call and says whether it is the one to go wrong.
    Turn next(CallKind kind);
    // -1 with the fault's errno.
    int refuse();

    FileSystem& real_;
    mutable std::mutex mutex_;
    std::array<std::size_t, kCallKinds> counts_{};
    std::vector<CallKind> log_;
    std::optional<Fault> fault_;
    bool struck_ = false;
    std::optional<timespec> file_clock_;
};

} // namespace vesmar_app::platform
