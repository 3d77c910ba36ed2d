// vesmar-testhost: the application host behind a JSON-lines protocol, for every outside test.

#include "app/src/dispatcher/app.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/heap.h"
#include "app/src/shell/compiled_inputs.h"
#include "app/testhost/main_queue.h"
#include "app/testhost/output.h"
#include "app/testhost/protocol.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Hands each line of standard input to `line`, and the last one even without its newline. The requests
// of a save or an unlock are megabytes of JSON: they are read in large blocks, as the program's bridge
// takes them, and not a character at a time, which a stream kept in step with C's stdio does.
template <class Line> void read_lines(Line&& line) {
    std::vector<char> block(1 << 16);
    std::string pending;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Only the new bytes are searched for the end of a line, so a long line costs its length once.
        std::size_t searched = pending.size();
        pending.append(block.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', searched)) != std::string::npos; searched = start) {
            line(pending.substr(start, end - start));
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        line(std::move(pending));
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace vesmar_testhost;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0') {
        std::fputs("usage: vesmar-testhost DATA-FOLDER (see --help)\n", stderr);
        return 2;
    }

    // The program's own heap policy: the page's benchmarks through this host measure what a user gets.
    vesmar_app::platform::keep_heap_slack();
    Output out;
    OutputEvents events(out);
    MainQueue queue;
    Fakes fakes;
    vesmar_app::platform::FixedDataFolder data_folder(argv[1]);
    int status = 0;
    {
        vesmar_app::App app(vesmar_app::shell::compiled_inputs(), fakes.platform(data_folder, queue, events));
        Protocol protocol(app, fakes, out, queue);
        fakes.dialogs.on_open(
            [&out](const vesmar_app::platform::DialogRequest& request) { out.line(dialog_notice(request)); });

        std::jthread reader([&queue, &protocol] {
            read_lines([&queue, &protocol](std::string line) {
                queue.post([&protocol, line = std::move(line)] { protocol.handle_line(line); });
            });
            queue.post([&protocol] { protocol.input_ended(); });
        });

        while (!protocol.finished()) {
            auto job = queue.take();
            if (!job) {
                break;
            }
            job();
        }
        vesmar_app::exit_hook(app);
        fakes.dialogs.close();
        queue.close();
    }
    return status;
}
