#pragma once
// The application context: the compiled-in configuration, the platform it runs on, the six state
// objects in the order in which they are registered, and the async runtime. Everything the host does
// reaches its state through one of these, so a test can run several devices in one process.

#include "app/src/desktop/clipboard.h"
#include "app/src/desktop/desktop.h"
#include "app/src/dispatcher/assets.h"
#include "app/src/drafts/leases.h"
#include "app/src/drive/drive.h"
#include "app/src/icons/service_icons.h"
#include "app/src/platform/clipboard.h"
#include "app/src/platform/clock.h"
#include "app/src/platform/data_folder.h"
#include "app/src/platform/events.h"
#include "app/src/platform/file_dialogs.h"
#include "app/src/platform/file_system.h"
#include "app/src/platform/main_thread.h"
#include "app/src/platform/session_lock.h"
#include "app/src/platform/window.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"

#include <string>
#include <vector>

namespace vesmar_app {

// Fixed at build time.
struct Config {
    std::string identifier;          // reverse-domain name; only the release identifier may run
    std::string product_name;        // "Vesmar"
    std::string version;             // major.minor.patch
    std::string window_label;        // the one web-view window, "main"
    std::string package_description; // JSON with `author` and `copyright`
};

struct Inputs {
    Config config;
    // The commands the page may call; the bridge refuses every other name before dispatching.
    std::vector<std::string> permissions;
    // The page's files; none in a host without a page.
    const AssetTable* assets = nullptr;
};

// The platform layer; every object outlives the App.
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

class App {
public:
    App(Inputs inputs, Platform layer);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Config config;
    const std::vector<std::string> permissions;
    const AssetTable* const assets;
    const Platform platform;

    // The state objects, in their order.
    Sessions sessions;
    drive::DriveAccess drive_access;
    service_icons::IconAccess icon_access;
    desktop::DesktopPolicy desktop_policy;
    drafts::DraftLeases draft_leases;
    clipboard::Clipboard clipboard_state;

    // Last, so that it is stopped first: no task outlives the state it works on.
    Runtime runtime;
};

} // namespace vesmar_app
