#include "app/src/dispatcher/hooks.h"

#include "app/src/credentials/credentials.h"
#include "app/src/desktop/clipboard.h"
#include "app/src/desktop/desktop.h"
#include "app/src/dispatcher/app.h"
#include "app/src/drive/drive.h"
#include "app/src/sessions/sessions.h"

namespace vesmar_app {
namespace {

// While a native dialog is open, another program's window in front counts as the window losing focus.
void check_picker_background(App& app) {
    if (app.drive_access.picking.load() && !app.platform.window.own_window_active()) {
        desktop::blurred(app.desktop_parts());
    }
}

} // namespace

void housekeeping_tick(App& app) {
    // Holds the session table only for the sweep, and skips it rather than wait behind a command.
    sweep_idle_sessions(app.sessions);
    credentials::drop_expired(app.sessions.pending, app.platform.clock.monotonic());
    check_picker_background(app);
    clipboard::tick(app.clipboard_parts());
    desktop::tick(app.desktop_parts());
}

void window_event_hook(App& app, WindowEvent event) {
    switch (event) {
    case WindowEvent::FocusLost:
        // While one of our dialogs is open the housekeeping tick decides, a second at most later, from
        // the settled focus: on X11 the main window's focus-out arrives before the dialog's focus-in,
        // so at this moment no window of ours looks active although the user only moved to the dialog.
        if (app.drive_access.picking.load()) {
            return;
        }
        desktop::blurred(app.desktop_parts());
        return;
    case WindowEvent::FocusGained:
        desktop::focused(app.desktop_parts());
        return;
    case WindowEvent::Destroyed:
    case WindowEvent::PageLost:
        clear_sessions(app.sessions);
        return;
    }
}

void exit_hook(App& app) {
    clipboard::shutdown(app.clipboard_parts());
}

} // namespace vesmar_app
