#pragma once
// The one window `main`: a GTK window holding the web view that shows the page from the app origin.
// It is built from the compiled-in configuration when the event loop is ready, reports focus and
// destruction to the host, prints its page and carries the host's events to the page.

#include "app/src/platform/clock.h"
#include "app/src/shell/app_config.h"
#include "app/src/shell/asset_table.h"
#include "app/src/shell/bridge_host.h"
#include "app/src/shell/input_order.h"
#include "app/src/shell/permissions.h"
#include "app/src/shell/tooltip_watch.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

struct WindowEvents {
    std::function<void()> focus_lost;
    std::function<void()> focus_gained;
    std::function<void()> destroyed;
    // The web view's process ended; the window loads the page again afterwards.
    std::function<void()> page_lost;
    // A dialog of the program that no command marks as open (the print dialog) came up (true), and
    // the focus is back in the window after it (false): the focus moving to it is no leaving of the
    // program.
    std::function<void(bool open)> own_dialog;
};

// Hooks that only test builds set; the release program passes none.
struct TestHooks {
    ReplyObserver on_reply;
    // Called on the main thread each time an app document has finished loading.
    std::function<void(WebKitWebView*)> on_loaded;
    // The clock every rule of the host reads in place of the system clock; it must outlive the
    // program. Lets a test of the real window see minutes pass in seconds.
    const Clock* clock = nullptr;
    // When set, a print goes straight into this PDF file instead of through the print dialog, and
    // `printed` hears whether it was written. Lets a test read what a print of the page holds.
    std::filesystem::path print_to{};
    // With `print_to`: the print dialog still opens, with that file chosen, and prints when the user
    // answers it. Lets a test stay in the real dialog.
    bool print_dialog = false;
    std::function<void(bool written)> printed{};
};

struct WindowSetup {
    const AppConfig& config;
    const AssetTable& assets;
    const Permissions& permissions;
    // The web view's own data (the page's local storage) lives here, inside the app's data folder.
    std::filesystem::path website_data;
    std::filesystem::path website_cache;
    CommandHandler commands;
    WindowEvents events;
    TestHooks test_hooks;
};

class MainWindow {
public:
    // Main thread only; starts loading the page, then creates and shows the window.
    explicit MainWindow(WindowSetup setup);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Any thread.
    bool exists() const { return exists_.load(); }
    bool own_window_active() const { return own_active_.load(); }

    // Main thread only. Hands the page to the print dialog, which opens once this call has returned.
    bool print();
    // Main thread only.
    void emit(std::string_view event);

    // Main thread only; null once the window is gone.
    GtkWindow* gtk_window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }

    // A dialog of the program joins the toplevels whose activity counts as the program's own.
    void track_toplevel(GtkWindow* window);

private:
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_active_changed(GObject* window, GParamSpec* spec, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_view_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_toplevel_focus(GSignalInvocationHint* hint, guint count, const GValue* values,
                                      gpointer self);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static bool any_window_active();
    void update_activity();
    // Sets the test hooks' file and outcome report on a print.
    void print_into_test_file(WebKitPrintOperation* operation);
    // Opens the print dialog on the next idle moment; takes over the reference to `operation`.
    void open_print_dialog(WebKitPrintOperation* operation);
    void run_print_dialog(WebKitPrintOperation* operation);
    // While the program's own dialog that no command marks is in front, the page goes on as if the
    // window still had the focus; `give_back_focus` ends that once the window has the focus again.
    void keep_page_focus();
    void give_back_focus();

    WindowSetup setup_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<BridgeHost> bridge_;
    std::unique_ptr<InputOrder> input_order_;
    std::unique_ptr<TooltipWatch> tooltip_watch_;
    // When the web view's process last ended, for the limit on loading the page again.
    std::deque<gint64> page_losses_;
    std::atomic<bool> exists_{false};
    std::atomic<bool> own_active_{false};
    gulong focus_hooks_[2] = {0, 0};
    guint activity_update_ = 0;
    bool print_dialog_open_ = false;
    bool page_focus_kept_ = false;
    // The window's focus-out handlers (WebKit's among them) held back while the page keeps its focus.
    std::vector<gulong> blocked_focus_out_;
};

} // namespace vesmar_app::shell
