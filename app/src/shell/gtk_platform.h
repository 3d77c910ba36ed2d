#pragma once
// The host's platform interfaces on GTK, for the real window: work posted to the main loop, the window
// `main` as the host sees it, and events to the page.

#include "app/src/platform/events.h"
#include "app/src/platform/main_thread.h"
#include "app/src/platform/window.h"
#include "app/src/shell/main_window.h"

#include <atomic>

namespace vesmar_app::shell {

class GtkMainThread final : public platform::MainThread {
public:
    bool post(std::move_only_function<void()> job) override;
    // Once the event loop has ended, nothing more is accepted.
    void stop() { accepting_.store(false); }

private:
    std::atomic<bool> accepting_{true};
};

// The host's view of window `main`; the window itself exists once the event loop is ready.
class ShellWindow final : public platform::Window {
public:
    // Main thread only.
    void attach(MainWindow* window) { window_.store(window); }
    MainWindow* window() const { return window_.load(); }

    bool exists() const override;
    bool own_window_active() const override;
    bool print() override;

private:
    std::atomic<MainWindow*> window_{nullptr};
};

class ShellEvents final : public platform::Events {
public:
    ShellEvents(GtkMainThread& main_thread, ShellWindow& window)
        : main_thread_(main_thread), window_(window) {}
    void emit(std::string_view event) override;

private:
    GtkMainThread& main_thread_;
    ShellWindow& window_;
};

} // namespace vesmar_app::shell
