#pragma once
// The platform fakes together, for the test host, the tests and the benchmarks: a clock that moves
// when told, a window, clipboard, desktop session and file dialogs played from outside, and the real file
// system.

#include "app/src/dispatcher/app.h"
#include "tests/support/platform/clipboard_fake.h"
#include "tests/support/platform/file_dialogs_fake.h"
#include "tests/support/platform/manual_clock.h"
#include "tests/support/platform/session_lock_fake.h"
#include "tests/support/platform/window_fake.h"

namespace vesmar_app::platform {

struct Fakes {
    ManualClock clock;
    // The real file system: the fakes stand in for the desktop, not for the disk.
    SystemFiles files;
    FakeClipboard clipboard;
    FakeSessionLock session_lock;
    FakeWindow window;
    FakeFileDialogs dialogs;

    Platform platform(DataFolder& data_folder, MainThread& main_thread, Events& events) {
        return Platform{clock,     data_folder,  main_thread, events, window,
                        clipboard, session_lock, dialogs,     files};
    }
};

} // namespace vesmar_app::platform
