#include "app/src/shell/gtk_clipboard.h"

#include <gtk/gtk.h>
#include <string_view>

namespace vesmar_app::shell {

struct GtkSecretClipboard::Ownership {
    // Moves on at every write.
    std::uint64_t writes = 0;
    // The counter of the write that the clipboard still holds; 0 when it holds none of ours.
    std::uint64_t held = 0;
};

namespace {

constexpr guint kText = 1;
constexpr guint kHint = 2;
constexpr const char* kHintTarget = "x-kde-passwordManagerHint";
constexpr std::string_view kHintValue = "secret";

// One write as GTK serves it while the program owns the clipboard. GTK hands it back through
// `release` when the clipboard is emptied or taken over, and the secret is wiped then.
struct Offer {
    std::shared_ptr<GtkSecretClipboard::Ownership> ownership;
    std::uint64_t counter;
    vesmar_core::SecretText text;
};

GtkClipboard* desktop_clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display == nullptr ? nullptr : gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    const auto* offer = static_cast<const Offer*>(user);
    if (info == kHint) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string(kHintTarget), 8,
                               reinterpret_cast<const guchar*>(kHintValue.data()),
                               static_cast<gint>(kHintValue.size()));
        return;
    }
    gtk_selection_data_set_text(data, offer->text.view().data(), static_cast<gint>(offer->text.size()));
}

void release(GtkClipboard*, gpointer user) {
    const std::unique_ptr<Offer> offer(static_cast<Offer*>(user));
    if (offer->ownership->held == offer->counter) {
        offer->ownership->held = 0;
    }
}

} // namespace

GtkSecretClipboard::GtkSecretClipboard() : ownership_(std::make_shared<Ownership>()) {}

GtkSecretClipboard::~GtkSecretClipboard() = default;

platform::ClipboardResult<std::uint64_t>
GtkSecretClipboard::write_secret(const vesmar_core::SecretText& text) {
    GtkClipboard* clipboard = desktop_clipboard();
    if (clipboard == nullptr) {
        return std::unexpected(platform::ClipboardError::Busy);
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kHintTarget), 0, kHint);
    gtk_target_list_add_text_targets(list, kText);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);

    const std::uint64_t counter = ++ownership_->writes;
    auto offer = std::make_unique<Offer>(Offer{ownership_, counter, text.clone()});
    // Replacing a write of our own hands that write's offer back first.
    const gboolean taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide,
                                                       release, offer.get());
    gtk_target_table_free(targets, count);
    if (taken == FALSE) {
        return std::unexpected(platform::ClipboardError::Busy);
    }
    (void)offer.release(); // GTK's until it calls `release`
    ownership_->held = counter;
    return counter;
}

platform::ClipboardResult<bool> GtkSecretClipboard::clear_if_unchanged(std::uint64_t counter) {
    GtkClipboard* clipboard = desktop_clipboard();
    if (clipboard == nullptr) {
        return std::unexpected(platform::ClipboardError::Busy);
    }
    if (counter == 0 || counter != ownership_->held) {
        return false;
    }
    // Gives up the clipboard, so that it holds nothing; GTK hands the offer back and it is wiped.
    gtk_clipboard_clear(clipboard);
    ownership_->held = 0;
    return true;
}

} // namespace vesmar_app::shell
