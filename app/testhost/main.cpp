// vesmar-testhost: the application host behind a JSON-lines protocol, for every outside test.

#include "app/src/dispatcher/app.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/heap.h"
#include "app/src/shell/compiled_inputs.h"
#include "app/testhost/main_queue.h"
#include "app/testhost/output.h"
#include "app/testhost/protocol.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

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
            std::string line;
            while (std::getline(std::cin, line)) {
                queue.post([&protocol, line = std::move(line)] { protocol.handle_line(line); });
            }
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
