#include "app/src/platform/clock.h"

#include <ctime>

namespace vesmar_app {

Clock::Monotonic SystemClock::monotonic() const {
    return std::chrono::steady_clock::now();
}

Clock::Boot SystemClock::boot() const {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Clock::Wall SystemClock::wall() const {
    return std::chrono::system_clock::now();
}

std::uint64_t wall_ms(const Clock& clock) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::floor<std::chrono::milliseconds>(clock.wall()).time_since_epoch());
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

} // namespace vesmar_app
