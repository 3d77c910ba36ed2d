/*
 * Holds three separate times under one mutex, so a reader never sees one half-changed, though
 * reading two clocks takes two locks and an advance may fall between them.
 */
#include "tests/support/platform/manual_clock.h"

namespace vesmar_app {

Clock::Monotonic ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

Clock::Boot ManualClock::boot() const {
    std::lock_guard lock(mutex_);
    return boot_;
}

Clock::Wall ManualClock::wall() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

void ManualClock::advance(std::chrono::nanoseconds by, Which which) {
    std::lock_guard lock(mutex_);
    const bool all = which == Which::All;
    // Advancing all clocks by minus five seconds moves only the wall clock.
    if ((all || which == Which::Monotonic) && by.count() > 0) {
        monotonic_ += by;
    }
    if ((all || which == Which::Boot) && by.count() > 0) {
        boot_ += by;
    }
    if (all || which == Which::Wall) {
        wall_ += std::chrono::duration_cast<Wall::duration>(by);
    }
}

} // namespace vesmar_app
