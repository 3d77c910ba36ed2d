#pragma once
// The platform layer as the host receives it: one reference for each service of the desktop it runs on.
// The shell passes the real ones, a test its fakes; every object outlives whatever holds this.

#include "app/src/platform/clipboard.h"
#include "app/src/platform/clock.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/events.h"
#include "app/src/platform/file_dialogs.h"
#include "app/src/platform/file_system.h"
#include "app/src/platform/main_thread.h"
#include "app/src/platform/session_lock.h"
#include "app/src/platform/window.h"

namespace vesmar_app {

struct Platform {
    const Clock& clock;
    platform::DataFolder& data_folder;
    platform::MainThread& main_thread;
    platform::Events& events;
    platform::Window& window;
    platform::Clipboard& clipboard;
    platform::SessionLock& session_lock;
    platform::FileDialogs& dialogs;
    // Every file the host reads or writes goes through it.
    platform::FileSystem& files;
};

} // namespace vesmar_app
