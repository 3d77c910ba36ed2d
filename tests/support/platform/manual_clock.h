#pragma once
// Time that moves only when told to, for the test host, the tests and the benchmarks. Starts at a fixed
// moment so that runs are repeatable.

#include "app/src/platform/clock.h"

#include <chrono>
#include <mutex>

namespace vesmar_app {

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

} // namespace vesmar_app
