#pragma once
// Keeps the user's input in the order it was given. WebKit sends key events and mouse events to the
// web process in two separate queues, each waiting for the page to finish the event before; while the
// page is slow (a busy machine), one queue overtakes the other: a click could reach the page before
// the keys typed ahead of it (Save read the form without its last characters, keys typed before a
// click on the next field landed there), and keys typed right after a click could reach it before the
// click (the first key went to the end of the field before, keys typed into a field just clicked were
// lost while the focus was still elsewhere).
//
// So each waits here for the other. A mouse button or scroll event, and everything after it, waits
// until the page has seen every key event handed to the view before it: the view is handed a marker
// key behind those keys, which goes through WebKit's key queue like any other; the bridge script
// counts the markers it receives (the page never sees them) and the view reads that count. A key, and
// everything after it, waits until the page has seen every mouse button handed to the view before it:
// the bridge script counts the pointer's presses and releases as they reach the page.

#include <cstdint>
#include <deque>
#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

class InputOrder {
public:
    // Main thread only; the view must outlive this object.
    explicit InputOrder(WebKitWebView* view);
    ~InputOrder();
    InputOrder(const InputOrder&) = delete;
    InputOrder& operator=(const InputOrder&) = delete;

private:
    static gboolean on_key(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_pointer(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_page_count(GObject* view, GAsyncResult* result, gpointer self);

    bool is_forwarded_again(const GdkEventKey& key) const;
    void remember(const GdkEventKey& key);
    bool keys_unseen() const { return markers_sent_ > markers_seen_; }
    bool buttons_unseen() const { return buttons_sent_ > buttons_seen_; }
    void send_marker();
    void hold(const GdkEvent* event);
    void pump();
    bool still_waiting();
    void ask_page();
    void deliver(GdkEvent* event);

    WebKitWebView* view_;
    GCancellable* cancellable_;
    // A key went to the view since the last marker; markers handed to the view since its document was
    // committed, and the most of them the page has reported.
    bool key_since_marker_ = false;
    std::uint64_t markers_sent_ = 0;
    std::uint64_t markers_seen_ = 0;
    // Presses and releases of the pointer's buttons handed to the view since its document was
    // committed, and the most of them the page has reported.
    std::uint64_t buttons_sent_ = 0;
    std::uint64_t buttons_seen_ = 0;
    // The page's own count of the key events it received, read with the markers.
    std::uint64_t page_keys_ = 0;
    std::deque<GdkEvent*> held_;
    // Recently handed key events: WebKit hands a key the page did not use back to GTK, which passes it
    // through the view's signal once more; that second pass is no new key.
    std::deque<GdkEventKey> recent_keys_;
    bool delivering_ = false;
    bool asking_ = false;
    gint64 waiting_since_ = 0;
    guint retry_ = 0;
};

} // namespace vesmar_app::shell
