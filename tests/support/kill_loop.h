#pragma once
// The crash tests' fork-and-kill step: a child process repeats some work and reports each finished
// round; the parent lets it finish a few rounds, waits a random moment into the next and kills it with
// SIGKILL, so that the kill may land anywhere in a write.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace vesmar_test {

// Reports one finished round to the parent; false once the parent has gone.
using ReportRound = std::function<bool(std::uint32_t round)>;

struct KilledChild {
    // Every round the child reported, in order, including those reported just before the kill.
    std::vector<std::uint32_t> rounds;
    // Whether the kill ended it; otherwise it stopped by itself with `exit_code`.
    bool killed = false;
    int exit_code = 0;
};

// Forks a child that runs `work` (which loops until it is killed), waits for `rounds_before` reports,
// spins for `spin` and kills it. A child whose `work` returns or throws exits with code 7.
KilledChild run_and_kill(const std::function<void(const ReportRound&)>& work, int rounds_before,
                         std::chrono::microseconds spin);

} // namespace vesmar_test
