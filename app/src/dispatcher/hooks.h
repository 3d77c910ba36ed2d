#pragma once
// What the window shell calls into the host besides commands: the housekeeping tick, the window's
// events and the end of the event loop. The shell owns the threads and the loop; the host owns what
// each of them does.

namespace vesmar_app {

class App;

// PageLost: the web view's own process ended; the page that held the session is gone with it.
enum class WindowEvent { FocusLost, FocusGained, Destroyed, PageLost };

// One pass of the housekeeping thread, run once a second: the session sweep, the open-dialog rule,
// the clipboard tick and the desktop lock tick, in this order.
void housekeeping_tick(App& app);

// On the main thread, once per window event.
void window_event_hook(App& app, WindowEvent event);

// On the main thread, at the exit event of the event loop.
void exit_hook(App& app);

} // namespace vesmar_app
