/*
 * Queues jobs on the GTK main loop and answers the host's questions about the window through an
 * atomic pointer that is null until a window is attached. An event for the page travels as such a
 * job and is dropped once posting has stopped.
 */
#include "app/src/shell/gtk_platform.h"

#include <glib.h>
#include <string>

namespace vesmar_app::shell {

namespace {

using Job = std::move_only_function<void()>;

gboolean run_job(gpointer data) {
    (*static_cast<Job*>(data))();
    return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
    // GLib calls this when the source goes away, even if the job never ran.
    delete static_cast<Job*>(data);
}

} // namespace

bool GtkMainThread::post(std::move_only_function<void()> job) {
    if (!accepting_.load()) {
        return false;
    }
    // Always queued, also from the main thread itself, so that a job never runs inside its poster.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job(std::move(job)), free_job);
    return true;
}

bool ShellWindow::exists() const {
    const MainWindow* window = window_.load();
    return window != nullptr && window->exists();
}

bool ShellWindow::own_window_active() const {
    const MainWindow* window = window_.load();
    return window != nullptr && window->own_window_active();
}

bool ShellWindow::print() {
    MainWindow* window = window_.load();
    return window != nullptr && window->exists() && window->print();
}

void ShellEvents::emit(std::string_view event) {
    // The name is copied because the caller's view may end before the job runs.
    main_thread_.post([this, name = std::string(event)] {
        if (MainWindow* window = window_.window(); window != nullptr) {
            window->emit(name);
        }
    });
}

} // namespace vesmar_app::shell
