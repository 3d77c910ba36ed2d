#pragma once
// A program that a test starts and talks to through its standard input and output, ended when the
// test lets go of it.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vesmar_test {

class ChildProcess {
public:
    // Starts `argv[0]` (a path) with the other elements as its arguments; standard error is inherited.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of standard output without its line end; nothing at its end or after `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Appends to `into` what the program writes within `limit`; false once its output has ended.
    bool read_available(std::string& into, std::chrono::milliseconds limit);
    // Writes all of `text` to standard input.
    bool write(const std::string& text);
    void close_input();
    // Closes standard input and waits for the exit code (-1 when it ended by a signal).
    int finish();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

} // namespace vesmar_test
