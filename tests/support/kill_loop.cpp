#include "tests/support/kill_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vesmar_test {

KilledChild run_and_kill(const std::function<void(const ReportRound&)>& work, int rounds_before,
                         std::chrono::microseconds spin) {
    int progress[2];
    if (pipe(progress) != 0) {
        throw std::runtime_error("no pipe for the child");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        close(progress[0]);
        const ReportRound report = [out = progress[1]](std::uint32_t round) {
            return write(out, &round, sizeof round) == sizeof round;
        };
        try {
            work(report);
        } catch (...) {
        }
        _exit(7);
    }
    close(progress[1]);
    KilledChild result;
    std::uint32_t round = 0;
    bool ended = false;
    for (int i = rounds_before; i > 0 && !ended; --i) {
        ended = read(progress[0], &round, sizeof round) != sizeof round;
        if (!ended) {
            result.rounds.push_back(round);
        }
    }
    if (!ended) {
        // A busy wait rather than a sleep: the moment of the kill should not depend on the scheduler
        // waking this thread, only on how far the child got.
        const auto until = std::chrono::steady_clock::now() + spin;
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Rounds reported between the last read and the kill count as finished too.
    while (read(progress[0], &round, sizeof round) == sizeof round) {
        result.rounds.push_back(round);
    }
    close(progress[0]);
    result.killed = WIFSIGNALED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return result;
}

} // namespace vesmar_test
