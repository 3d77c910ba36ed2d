#include "app/src/shell/main_window.h"

#include "app/src/shell/app_scheme.h"
#include "app/src/shell/lockdown.h"

#include <cstdio>
#include <string>

namespace vesmar_app::shell {

namespace {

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
    const GdkRGBA background = {setup_.config.main_window.background.red / 255.0,
                                setup_.config.main_window.background.green / 255.0,
                                setup_.config.main_window.background.blue / 255.0,
                                setup_.config.main_window.background.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    bridge_->attach(view_);
    input_order_ = std::make_unique<InputOrder>(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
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

    exists_.store(true);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
}

MainWindow::~MainWindow() {
    input_order_.reset();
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
        print_to_file(operation);
        return true;
    }
    struct Job {
        WebKitPrintOperation* operation;
        GtkWindow* parent;
    };
    // The dialog runs its own loop; starting it from the next idle moment lets the command answer first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            webkit_print_operation_run_dialog(job->operation, job->parent);
            return G_SOURCE_REMOVE;
        },
        new Job{operation, GTK_WINDOW(window_)},
        [](gpointer data) {
            auto* job = static_cast<Job*>(data);
            g_object_unref(job->operation);
            delete job;
        });
    return true;
}

void MainWindow::print_to_file(WebKitPrintOperation* operation) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gchar* uri = g_filename_to_uri(setup_.test_hooks.print_to.c_str(), nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // WebKit reports a failure first and then the end of the operation; the operation is released at
    // its end (the emission holds a reference of its own while the handler runs).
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
        operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* finished, gpointer data) {
            const auto* done = static_cast<Outcome*>(data);
            if (done->printed) {
                done->printed(!done->failed);
            }
            g_object_unref(finished);
        }),
        outcome, [](gpointer data, GClosure*) { delete static_cast<Outcome*>(data); }, G_CONNECT_DEFAULT);
    webkit_print_operation_print(operation);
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

void MainWindow::update_activity() {
    bool active = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node != nullptr; node = node->next) {
        active = active || gtk_window_is_active(GTK_WINDOW(node->data));
    }
    g_list_free(toplevels);
    own_active_.store(active);
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->exists_.store(false);
    window->bridge_->detach();
    window->input_order_.reset();
    window->window_ = nullptr;
    window->view_ = nullptr;
    if (window->setup_.events.destroyed) {
        window->setup_.events.destroyed();
    }
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->update_activity();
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
