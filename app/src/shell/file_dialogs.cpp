#include "app/src/shell/file_dialogs.h"

#include "app/src/dispatcher/interface_language.h"
#include "app/src/shell/dialog_texts.h"

#include <future>
#include <gtk/gtk.h>
#include <set>
#include <string>

namespace vesmar_app::shell {

namespace {

// GTK's chooser writes what it opens or saves into the desktop's list of recent files, which would
// tell anyone at the desk where the vault's backups are. Turning the list off would empty the user's
// whole list, so the dialog's own additions are taken out again instead: an entry that was there
// before the dialog opened, or that another program registered, is left as it was. The removal
// happens before the main loop runs again, so the list is never saved with our entries in it.
class RecentAdditions {
public:
    RecentAdditions() : manager_(gtk_recent_manager_get_default()) {
        GList* items = gtk_recent_manager_get_items(manager_);
        for (GList* item = items; item != nullptr; item = item->next) {
            auto* info = static_cast<GtkRecentInfo*>(item->data);
            before_.insert(gtk_recent_info_get_uri(info));
            gtk_recent_info_unref(info);
        }
        g_list_free(items);
    }
    RecentAdditions(const RecentAdditions&) = delete;
    RecentAdditions& operator=(const RecentAdditions&) = delete;

    ~RecentAdditions() {
        const char* ours = g_get_application_name();
        std::set<std::string> added;
        GList* items = gtk_recent_manager_get_items(manager_);
        for (GList* item = items; item != nullptr; item = item->next) {
            auto* info = static_cast<GtkRecentInfo*>(item->data);
            const char* uri = gtk_recent_info_get_uri(info);
            if (!before_.contains(uri) && ours != nullptr &&
                gtk_recent_info_has_application(info, ours) == TRUE) {
                added.insert(uri);
            }
            gtk_recent_info_unref(info);
        }
        g_list_free(items);
        for (const std::string& uri : added) {
            gtk_recent_manager_remove_item(manager_, uri.c_str(), nullptr);
        }
    }

private:
    GtkRecentManager* manager_;
    std::set<std::string> before_;
};

std::optional<std::filesystem::path> run_dialog(const platform::DialogRequest& request, MainWindow* owner,
                                                const std::string& language) {
    using Kind = platform::DialogRequest::Kind;
    const GtkFileChooserAction action = request.kind == Kind::SaveFile ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.kind == Kind::PickFolder
                                            ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const DialogTexts texts = dialog_texts(request, language);
    const RecentAdditions recent;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        texts.title.c_str(), owner != nullptr ? owner->gtk_window() : nullptr, action, texts.cancel.c_str(),
        GTK_RESPONSE_CANCEL, texts.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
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
    const bool posted = main_thread_.post([answer, request, this] {
        answer->set_value(run_dialog(request, window_.window(), interface_language::current(data_folder_)));
    });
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
