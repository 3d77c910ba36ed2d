#pragma once
// The application context: the compiled-in configuration, the platform it runs on, the six state
// objects in the order in which they are registered, and the async runtime. Everything the host does
// reaches its state through one of these, so a test can run several devices in one process. Only the
// dispatcher sees the whole of it: each subsystem is handed the parts it touches, so that its signatures
// tell what it may change.

#include "app/src/credentials/credentials.h"
#include "app/src/desktop/clipboard.h"
#include "app/src/desktop/desktop.h"
#include "app/src/dispatcher/assets.h"
#include "app/src/drafts/parts.h"
#include "app/src/drive/drive.h"
#include "app/src/icons/service_icons.h"
#include "app/src/platform/platform.h"
#include "app/src/record/record_home.h"
#include "app/src/record_images/record_images.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "app/src/transfers/open_dialogs.h"
#include "app/src/transfers/transfers.h"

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

    // The one writer of the drive access state's dialog flag: counts the program's open dialogs.
    transfers::OpenDialogs open_dialogs{drive_access.picking, platform.main_thread};

    // What each subsystem is handed of all this: references to the App's members and its platform.
    RecordHome record_home() const {
        return {
            .identifier = config.identifier, .data_folder = platform.data_folder, .files = platform.files};
    }
    drafts::Parts draft_parts() {
        return {.sessions = sessions, .leases = draft_leases, .home = record_home()};
    }
    credentials::Parts credential_parts() {
        return {.sessions = sessions,
                .runtime = runtime,
                .clock = platform.clock,
                .storage_lock = drive_access.storage_lock,
                .leases = draft_leases,
                .home = record_home()};
    }
    desktop::Parts desktop_parts() {
        return {.sessions = sessions,
                .policy = desktop_policy,
                .clock = platform.clock,
                .events = platform.events,
                .session_lock = platform.session_lock};
    }
    clipboard::Parts clipboard_parts() {
        return {.sessions = sessions,
                .state = clipboard_state,
                .clock = platform.clock,
                .clipboard = platform.clipboard,
                .main_thread = platform.main_thread};
    }
    drive::Parts drive_parts() {
        return {.sessions = sessions,
                .runtime = runtime,
                .clock = platform.clock,
                .access = drive_access,
                .open_dialogs = open_dialogs,
                .dialogs = platform.dialogs,
                .home = record_home()};
    }
    service_icons::Parts icon_parts() {
        return {.sessions = sessions, .access = icon_access, .clock = platform.clock, .home = record_home()};
    }
    record_images::Parts record_image_parts() {
        return {.sessions = sessions,
                .runtime = runtime,
                .storage_lock = drive_access.storage_lock,
                .picking = open_dialogs,
                .dialogs = platform.dialogs,
                .files = platform.files};
    }
    transfers::Parts transfer_parts() {
        return {.sessions = sessions,
                .runtime = runtime,
                .clock = platform.clock,
                .storage_lock = drive_access.storage_lock,
                .picking = open_dialogs,
                .dialogs = platform.dialogs,
                .home = record_home()};
    }

    // Last, so that it is stopped first: no task outlives the state it works on.
    Runtime runtime;
};

} // namespace vesmar_app
