/*
 * Starts a program with pipes on its standard input and output and exchanges text with it under
 * time limits. The parent keeps one end of each pipe, and a descriptor or process id of -1 means
 * there is none. Bytes read beyond a line end wait in pending_, which both reading methods use up
 * before they turn to the pipe, so calls to them can be mixed.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace vesmar_test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int to_child[2];
    int from_child[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
    // input open and never see it end. The copies made by dup2 lose the flag and stay open.
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; with the write end still open here, reading would
    // never reach the end of the output.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // The signal goes first, so that the wait in finish also ends for a program that does not
        // stop when its input closes.
        kill(pid_, SIGTERM);
        finish();
    }
    if (out_ >= 0) {
        close(out_);
    }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    // Set once, so all the partial reads for one line share the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{out_, POLLIN, 0};
        // poll takes a negative timeout as no limit at all, so a deadline that has passed must
        // return before the call.
        if (out_ < 0 || left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        // A last line without a line end stays in pending_, where read_available can still fetch
        // it.
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::read_available(std::string& into, std::chrono::milliseconds limit) {
    into += std::exchange(pending_, {});
    pollfd wait{out_, POLLIN, 0};
    if (out_ < 0) {
        return false;
    }
    // Silence within the limit is not the end of the output, so the answer is still true.
    if (poll(&wait, 1, static_cast<int>(limit.count())) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

void ChildProcess::close_input() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

bool ChildProcess::write(const std::string& text) {
    std::size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
        const ssize_t wrote = ::write(in_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        // A pipe may take only part of the text; the next round goes on from there.
        done += static_cast<std::size_t>(wrote);
    }
    return done == text.size();
}

int ChildProcess::finish() {
    close_input();
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The process has been waited for and its id may be reused, so a later finish or the
    // destructor must not touch it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vesmar_test
