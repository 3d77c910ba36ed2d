#pragma once
// The program from start-up to its end: the identifier check, the application with its state objects,
// the window `main` on the GTK event loop, the housekeeping thread and the exit hook.

#include "app/src/dispatcher/app.h"
#include "app/src/shell/main_window.h"

namespace vesmar_app {

// Runs the program on the compiled-in configuration; never returns. Exit code 0 once the window was
// closed, 101 when start-up fails.
[[noreturn]] void run();

namespace shell {

// `run` with the host's inputs given and, in test builds only, hooks that watch the window.
[[noreturn]] void run_window(vesmar_app::Inputs inputs, TestHooks test_hooks);

} // namespace shell

} // namespace vesmar_app
