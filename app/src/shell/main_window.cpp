#include "app/src/shell/main_window.h"

#include "app/src/shell/acceleration.h"
#include "app/src/shell/app_scheme.h"
#include "app/src/shell/lockdown.h"

#include <cstdio>
#include <string>

namespace vesmar_app::shell {

namespace {

// The signals whose emission hooks follow the focus of every window of the process.
constexpr const char* kFocusSignals[] = {"focus-in-event", "focus-out-event"};

// The page shows that the view was started again when it is loaded with this fragment.
constexpr std::string_view kRestartedFragment = "#view-restarted";
// A page that takes its process down again and again is loaded at most this often a minute.
constexpr std::size_t kReloadsPerMinute = 3;
constexpr gint64 kMinute = 60'000'000;

WebKitWebContext* new_context(const WindowSetup& setup) {
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", setup.website_data.c_str(),
                                        "base-cache-directory", setup.website_cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The page is compiled in; a disk cache would only keep copies of it.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_app_scheme(context, setup.assets, setup.config);
    return context;
}

void paint_background(GtkWidget* window, const Rgba& colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", colour.red,
                  colour.green, colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

} // namespace

MainWindow::MainWindow(WindowSetup setup) : setup_(std::move(setup)) {
    const WindowConfig& config = setup_.config.main_window;
    context_ = new_context(setup_);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bridge_ = std::make_unique<BridgeHost>(content, setup_.permissions, setup_.commands,
                                           setup_.test_hooks.on_reply);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    lock_down(view_);
    choose_acceleration(view_);
    const GdkRGBA background = {setup_.config.main_window.background.red / 255.0,
                                setup_.config.main_window.background.green / 255.0,
                                setup_.config.main_window.background.blue / 255.0,
                                setup_.config.main_window.background.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    bridge_->attach(view_);
    input_order_ = std::make_unique<InputOrder>(view_);
    tooltip_watch_ = std::make_unique<TooltipWatch>(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_view_focus_out), this);
    // The load starts the web process, which takes far longer to be ready than the window below takes
    // to build and show. A page whose process starts before its view is on screen also draws its
    // first frame, the loading line, sooner after its document has loaded.
    const std::string start = std::string(kAppOriginPrefix) + std::string(config.url);
    webkit_web_view_load_uri(view_, start.c_str());

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(config.title);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    paint_background(window_, config.background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    // The dialogs that GTK opens itself (the print dialog, the question a file chooser asks before it
    // overwrites a file) count as the program's own windows too; nothing of ours makes them, so their
    // focus is followed for every window of the process.
    for (std::size_t index = 0; index < std::size(focus_hooks_); ++index) {
        focus_hooks_[index] = g_signal_add_emission_hook(
            g_signal_lookup(kFocusSignals[index], GTK_TYPE_WIDGET), 0, on_toplevel_focus, this, nullptr);
    }

    exists_.store(true);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

MainWindow::~MainWindow() {
    for (std::size_t index = 0; index < std::size(focus_hooks_); ++index) {
        g_signal_remove_emission_hook(g_signal_lookup(kFocusSignals[index], GTK_TYPE_WIDGET),
                                      focus_hooks_[index]);
    }
    if (activity_update_ != 0) {
        g_source_remove(activity_update_);
    }
    input_order_.reset();
    tooltip_watch_.reset();
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
    bridge_.reset();
    if (context_ != nullptr) {
        g_object_unref(context_);
    }
}

bool MainWindow::print() {
    if (view_ == nullptr || window_ == nullptr) {
        return false;
    }
    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    if (!setup_.test_hooks.print_to.empty()) {
        print_into_test_file(operation);
        if (!setup_.test_hooks.print_dialog) {
            // WebKit holds the operation while it prints.
            webkit_print_operation_print(operation);
            g_object_unref(operation);
            return true;
        }
    }
    open_print_dialog(operation);
    return true;
}

void MainWindow::open_print_dialog(WebKitPrintOperation* operation) {
    struct Job {
        MainWindow* window;
        WebKitPrintOperation* operation;
    };
    // The dialog runs its own loop; starting it from the next idle moment lets the command answer first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            job->window->run_print_dialog(job->operation);
            return G_SOURCE_REMOVE;
        },
        new Job{this, operation},
        [](gpointer data) {
            auto* job = static_cast<Job*>(data);
            g_object_unref(job->operation);
            delete job;
        });
}

// The print dialog is a window of this program: a user choosing a printer has not left it. The
// focus moving to the dialog neither covers nor locks the page behind it, and the page stays as it is
// until it is printed; another program in front of the dialog still counts as leaving (the host's
// dialog rule, a second at most later).
void MainWindow::run_print_dialog(WebKitPrintOperation* operation) {
    if (window_ == nullptr || print_dialog_open_) {
        return;
    }
    keep_page_focus();
    print_dialog_open_ = true;
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(window_));
    print_dialog_open_ = false;
    // The focus comes back to the window after the dialog has gone; until then, or while the user
    // is in another program, the dialog rule still applies.
    if (window_ != nullptr && gtk_window_is_active(GTK_WINDOW(window_)) == TRUE) {
        give_back_focus();
    }
}

void MainWindow::keep_page_focus() {
    if (page_focus_kept_) {
        return;
    }
    page_focus_kept_ = true;
    // WebKit tells the page that the window lost the focus from the window's focus-out (the window is
    // no longer active) and from the view's own (the view is no longer focused); both are kept from it
    // while the dialog is in front. The window's own bookkeeping (is-active) still follows the focus.
    const guint focus_out = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET);
    while (const gulong handler = g_signal_handler_find(
               window_, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
               focus_out, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(window_, handler);
        blocked_focus_out_.push_back(handler);
    }
    if (setup_.events.own_dialog) {
        setup_.events.own_dialog(true);
    }
}

void MainWindow::give_back_focus() {
    if (!page_focus_kept_) {
        return;
    }
    page_focus_kept_ = false;
    if (window_ != nullptr) {
        for (const gulong handler : blocked_focus_out_) {
            g_signal_handler_unblock(window_, handler);
        }
    }
    blocked_focus_out_.clear();
    if (setup_.events.own_dialog) {
        setup_.events.own_dialog(false);
    }
}

gboolean MainWindow::on_view_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<MainWindow*>(self)->page_focus_kept_ ? TRUE : FALSE;
}

void MainWindow::print_into_test_file(WebKitPrintOperation* operation) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gchar* uri = g_filename_to_uri(setup_.test_hooks.print_to.c_str(), nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // WebKit reports a failure first and then the end of the operation.
    struct Outcome {
        std::function<void(bool)> printed;
        bool failed = false;
    };
    auto* outcome = new Outcome{setup_.test_hooks.printed};
    g_signal_connect_data(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                              static_cast<Outcome*>(data)->failed = true;
                          }),
                          outcome, nullptr, G_CONNECT_DEFAULT);
    g_signal_connect_data(
        operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
            const auto* done = static_cast<Outcome*>(data);
            if (done->printed) {
                done->printed(!done->failed);
            }
        }),
        outcome, [](gpointer data, GClosure*) { delete static_cast<Outcome*>(data); }, G_CONNECT_DEFAULT);
}

void MainWindow::emit(std::string_view event) {
    if (bridge_ != nullptr && exists()) {
        bridge_->emit(event);
    }
}

void MainWindow::track_toplevel(GtkWindow* window) {
    g_signal_connect_object(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr,
                            G_CONNECT_DEFAULT);
    g_object_set_data(G_OBJECT(window), "vesmar-main-window", this);
    update_activity();
}

gboolean MainWindow::on_toplevel_focus(GSignalInvocationHint* hint, guint count, const GValue* values,
                                       gpointer self) {
    GObject* object = count > 0 ? G_OBJECT(g_value_get_object(&values[0])) : nullptr;
    if (object == nullptr || !GTK_IS_WINDOW(object)) {
        return TRUE;
    }
    auto* window = static_cast<MainWindow*>(self);
    if (hint->signal_id == g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET) &&
        gtk_widget_get_visible(GTK_WIDGET(object)) == TRUE) {
        // The window taking the focus is one of ours, whatever the one that lost it told a moment ago.
        window->own_active_.store(true);
    } else {
        window->update_activity();
    }
    return TRUE;
}

bool MainWindow::any_window_active() {
    bool active = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node != nullptr; node = node->next) {
        active = active || gtk_window_is_active(GTK_WINDOW(node->data));
    }
    g_list_free(toplevels);
    return active;
}

// A window of ours that loses the focus to another of ours (a dialog opening, or closing again) tells
// of its loss before the other tells of its gain. The housekeeping reads the flag on its own thread at
// any moment, and a moment of "no window of ours" there would cover the page as if the user had left;
// so the program counts as left only once GTK has taken in every focus event on its way. The check runs
// after the pending window events, and before the drawing, which under load can keep lower idle work
// waiting for seconds.
void MainWindow::update_activity() {
    if (any_window_active()) {
        own_active_.store(true);
        return;
    }
    if (activity_update_ != 0) {
        return;
    }
    activity_update_ = g_idle_add_full(
        G_PRIORITY_DEFAULT + 1,
        [](gpointer data) -> gboolean {
            auto* window = static_cast<MainWindow*>(data);
            window->activity_update_ = 0;
            window->own_active_.store(any_window_active());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->exists_.store(false);
    window->give_back_focus();
    window->bridge_->detach();
    window->input_order_.reset();
    window->tooltip_watch_.reset();
    window->window_ = nullptr;
    window->view_ = nullptr;
    if (window->setup_.events.destroyed) {
        window->setup_.events.destroyed();
    }
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->update_activity();
    if (!window->print_dialog_open_) {
        window->give_back_focus();
    }
    if (window->setup_.events.focus_gained) {
        window->setup_.events.focus_gained();
    }
    return FALSE;
}

gboolean MainWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->update_activity();
    if (window->setup_.events.focus_lost) {
        window->setup_.events.focus_lost();
    }
    return FALSE;
}

void MainWindow::on_active_changed(GObject* object, GParamSpec*, gpointer self) {
    auto* window =
        static_cast<MainWindow*>(self != nullptr ? self : g_object_get_data(object, "vesmar-main-window"));
    if (window != nullptr) {
        window->update_activity();
    }
}

// A crashed or killed web process leaves the view blank and deaf. The page held the open session, so
// the vault is locked, and the page starts again at its unlock screen; a page that keeps crashing is
// not loaded again and again.
void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                           gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (window->setup_.events.page_lost) {
        window->setup_.events.page_lost();
    }
    const gint64 now = g_get_monotonic_time();
    auto& losses = window->page_losses_;
    while (!losses.empty() && now - losses.front() >= kMinute) {
        losses.pop_front();
    }
    losses.push_back(now);
    if (losses.size() > kReloadsPerMinute) {
        return;
    }
    const std::string start = std::string(kAppOriginPrefix) +
                              std::string(window->setup_.config.main_window.url) +
                              std::string(kRestartedFragment);
    webkit_web_view_load_uri(view, start.c_str());
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_FINISHED && uri != nullptr && is_app_uri(uri) &&
        window->setup_.test_hooks.on_loaded) {
        window->setup_.test_hooks.on_loaded(view);
    }
}

} // namespace vesmar_app::shell
