#include "app/src/hooks.h"

#include "app/src/app.h"
#include "app/src/clipboard.h"
#include "app/src/desktop.h"
#include "app/src/drive/drive.h"
#include "app/src/sessions.h"

namespace vesmar_app {

void housekeeping_tick(App& app) {
    // Holds the session table only for the sweep, and skips it rather than wait behind a command.
    sweep_idle_sessions(app.sessions);
    drive::check_picker_background(app);
    clipboard::tick(app);
    desktop::tick(app);
}

void window_event_hook(App& app, WindowEvent event) {
    switch (event) {
    case WindowEvent::FocusLost:
        // The program's own dialog taking the focus is no loss of focus.
        if (app.drive_access.picking.load() && app.platform.window.own_window_active()) {
            return;
        }
        desktop::blurred(app);
        return;
    case WindowEvent::FocusGained:
        desktop::focused(app);
        return;
    case WindowEvent::Destroyed:
        clear_sessions(app.sessions);
        return;
    }
}

void exit_hook(App& app) {
    clipboard::shutdown(app);
}

} // namespace vesmar_app
