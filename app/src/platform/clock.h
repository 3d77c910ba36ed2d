#pragma once
// The one source of time of the host. Every rule that depends on time (idle sessions, the clipboard's
// 60 seconds, the desktop grace period, sleep detection, time stamps) reads it through this interface,
// so that tests move time instead of waiting for it.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace vesmar_app {

class Clock {
public:
    // Never goes back; stands still while the computer sleeps.
    using Monotonic = std::chrono::steady_clock::time_point;
    // Time since boot, sleep included.
    using Boot = std::chrono::nanoseconds;
    // The calendar time; the user or the network may set it back or forward.
    using Wall = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual Monotonic monotonic() const = 0;
    virtual Boot boot() const = 0;
    virtual Wall wall() const = 0;
};

class SystemClock final : public Clock {
public:
    Monotonic monotonic() const override;
    Boot boot() const override;
    Wall wall() const override;
};

// Time that moves only when told to. Starts at a fixed moment so that runs are repeatable.
class ManualClock final : public Clock {
public:
    enum class Which { All, Monotonic, Boot, Wall };

    Monotonic monotonic() const override;
    Boot boot() const override;
    Wall wall() const override;

    // The monotonic and boot clocks only move forward; the wall clock may be set back.
    void advance(std::chrono::nanoseconds by, Which which = Which::All);

private:
    mutable std::mutex mutex_;
    Monotonic monotonic_ = Monotonic(std::chrono::hours(1));
    Boot boot_ = std::chrono::hours(1);
    Wall wall_ = Wall(std::chrono::seconds(1'800'000'000));
};

// Milliseconds since the Unix epoch on the wall clock, rounded down; 0 before 1970.
std::uint64_t wall_ms(const Clock& clock);

} // namespace vesmar_app
