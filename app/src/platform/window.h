#pragma once
// The one web-view window `main`, as the host sees it from outside the window shell.

namespace vesmar_app::platform {

class Window {
public:
    virtual ~Window() = default;
    // Whether the window exists (it is gone once it was destroyed).
    virtual bool exists() const = 0;
    // Whether one of the program's own toplevel windows (the main window or one of its dialogs) is the
    // active window of the desktop.
    virtual bool own_window_active() const = 0;
    // Asks the web view to print its page, as the page's own print function would; the platform's print
    // dialog takes over. False when the web view refuses. Answers as soon as the request is handed over.
    virtual bool print() = 0;
};

} // namespace vesmar_app::platform
