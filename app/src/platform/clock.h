#pragma once
// The one source of time of the host. Every rule that depends on time (idle sessions, the clipboard's
// 60 seconds, the desktop grace period, sleep detection, time stamps) reads it through this interface,
// so that tests move time instead of waiting for it.

#include <chrono>
#include <cstdint>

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

// Milliseconds since the Unix epoch on the wall clock, rounded down; 0 before 1970.
std::uint64_t wall_ms(const Clock& clock);

} // namespace vesmar_app
