#include "app/src/shell/file_dialogs.h"

#include <future>
#include <gtk/gtk.h>

namespace vesmar_app::shell {

namespace {

std::optional<std::filesystem::path> run_dialog(const platform::DialogRequest& request, MainWindow* owner) {
    using Kind = platform::DialogRequest::Kind;
    const GtkFileChooserAction action = request.kind == Kind::SaveFile ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.kind == Kind::PickFolder
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), owner != nullptr ? owner->gtk_window() : nullptr, action, "_Annuleren",
        GTK_RESPONSE_CANCEL, request.kind == Kind::SaveFile ? "_Bewaren" : "_Kiezen", GTK_RESPONSE_ACCEPT,
        nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (request.kind == Kind::SaveFile) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
    for (const platform::FileFilter& entry : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.name.c_str());
        for (const std::string& pattern : entry.patterns) {
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (owner != nullptr) {
        owner->track_toplevel(GTK_WINDOW(dialog));
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser); name != nullptr) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

} // namespace

std::optional<std::filesystem::path> GtkFileDialogs::ask(const platform::DialogRequest& request) {
    auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    auto result = answer->get_future();
    const bool posted = main_thread_.post(
        [answer, request, this] { answer->set_value(run_dialog(request, window_.window())); });
    if (!posted) {
        return std::nullopt;
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The main loop ended before the dialog could open: as good as cancelled.
        return std::nullopt;
    }
}

} // namespace vesmar_app::shell
