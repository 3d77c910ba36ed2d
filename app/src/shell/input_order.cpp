#include "app/src/shell/input_order.h"

namespace vesmar_app::shell {

namespace {

constexpr char kPageCount[] = "window.__VESMAR_INTERNALS__ ? window.__VESMAR_INTERNALS__.inputMarks() : null";
// The marker: the release of a key no keyboard here has, which the bridge script takes out of the page.
constexpr guint kMarkerKey = GDK_KEY_F24;
// A page that never reports (a document without the bridge, a view that went away) must not keep the
// mouse or the keyboard from it for good: after this long without the page taking an event, what waits
// goes on.
constexpr gint64 kGiveUpMicroseconds = 10'000'000;
constexpr guint kAskAgainMilliseconds = 5;
constexpr std::size_t kRecentKeys = 64;
constexpr guint kButtonMasks = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;

bool same_key(const GdkEventKey& a, const GdkEventKey& b) {
    return a.type == b.type && a.time == b.time && a.hardware_keycode == b.hardware_keycode &&
           a.keyval == b.keyval && a.state == b.state && a.window == b.window;
}

bool is_key(const GdkEvent& event) {
    return event.type == GDK_KEY_PRESS || event.type == GDK_KEY_RELEASE;
}

// Whether the page sees this event as its pointer going down or up: the first of the three buttons
// pressed and the last one released (another button meanwhile is no new pointerdown), and not a press
// that GDK made up for a touch, which WebKit takes as the touch.
bool reaches_page_as_button(GdkEvent* event) {
    if ((event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) ||
        gdk_event_get_pointer_emulated(event) == TRUE) {
        return false;
    }
    const guint button = event->button.button;
    if (button < 1 || button > 3) {
        return false;
    }
    const guint held = event->button.state & kButtonMasks;
    if (event->type == GDK_BUTTON_PRESS) {
        return held == 0;
    }
    return held == (static_cast<guint>(GDK_BUTTON1_MASK) << (button - 1));
}

} // namespace

InputOrder::InputOrder(WebKitWebView* view) : view_(view), cancellable_(g_cancellable_new()) {
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_pointer), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_pointer), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_pointer), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(on_pointer), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

InputOrder::~InputOrder() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (retry_ != 0) {
        g_source_remove(retry_);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    for (GdkEvent* event : held_) {
        gdk_event_free(event);
    }
}

bool InputOrder::is_forwarded_again(const GdkEventKey& key) const {
    for (const GdkEventKey& recent : recent_keys_) {
        if (same_key(recent, key)) {
            return true;
        }
    }
    return false;
}

void InputOrder::remember(const GdkEventKey& key) {
    recent_keys_.push_back(key);
    if (recent_keys_.size() > kRecentKeys) {
        recent_keys_.pop_front();
    }
    key_since_marker_ = true;
}

void InputOrder::send_marker() {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    if (target == nullptr) {
        return;
    }
    GdkEvent* marker = gdk_event_new(GDK_KEY_RELEASE);
    marker->key.window = GDK_WINDOW(g_object_ref(target));
    marker->key.send_event = TRUE;
    marker->key.time = GDK_CURRENT_TIME;
    marker->key.keyval = kMarkerKey;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    if (GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr; keyboard != nullptr) {
        gdk_event_set_device(marker, keyboard);
    }
    markers_sent_ += 1;
    key_since_marker_ = false;
    deliver(marker);
}

gboolean InputOrder::on_key(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* order = static_cast<InputOrder*>(self);
    const GdkEventKey& key = event->key;
    if (order->is_forwarded_again(key)) {
        return FALSE;
    }
    if (!order->delivering_ && (!order->held_.empty() || order->buttons_unseen())) {
        order->hold(event);
        order->pump();
        return TRUE;
    }
    if (key.keyval != kMarkerKey) {
        order->remember(key);
    }
    return FALSE;
}

gboolean InputOrder::on_pointer(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* order = static_cast<InputOrder*>(self);
    if (order->delivering_) {
        return FALSE;
    }
    const bool waiting_for_page = order->key_since_marker_ || order->keys_unseen();
    if (order->held_.empty() && (event->type == GDK_MOTION_NOTIFY || !waiting_for_page)) {
        if (reaches_page_as_button(event)) {
            order->buttons_sent_ += 1;
        }
        return FALSE;
    }
    order->hold(event);
    order->pump();
    return TRUE;
}

void InputOrder::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* order = static_cast<InputOrder*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document counts from nothing; what waited for the old one goes to the new one.
        order->key_since_marker_ = false;
        order->markers_sent_ = 0;
        order->markers_seen_ = 0;
        order->buttons_sent_ = 0;
        order->buttons_seen_ = 0;
        order->pump();
    }
}

void InputOrder::hold(const GdkEvent* event) {
    if (held_.empty()) {
        waiting_since_ = g_get_monotonic_time();
    }
    held_.push_back(gdk_event_copy(event));
}

void InputOrder::deliver(GdkEvent* event) {
    if (reaches_page_as_button(event)) {
        buttons_sent_ += 1;
    }
    delivering_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    delivering_ = false;
    gdk_event_free(event);
}

// Whether what waits should wait on for the page; once the page has taken nothing for too long, it
// counts as having seen all it was given.
bool InputOrder::still_waiting() {
    if (g_get_monotonic_time() - waiting_since_ < kGiveUpMicroseconds) {
        return true;
    }
    markers_seen_ = markers_sent_;
    buttons_seen_ = buttons_sent_;
    return false;
}

// Hands on what waits, in order: a key once the page has seen every button before it, a mouse event
// once the page has seen every key before it.
void InputOrder::pump() {
    while (!held_.empty()) {
        GdkEvent* next = held_.front();
        const bool key = is_key(*next);
        if (!key && key_since_marker_) {
            send_marker();
        }
        const bool unseen = key ? buttons_unseen() : keys_unseen();
        if (unseen && still_waiting()) {
            ask_page();
            return;
        }
        held_.pop_front();
        deliver(next);
        waiting_since_ = g_get_monotonic_time();
    }
}

void InputOrder::ask_page() {
    if (asking_ || retry_ != 0) {
        return;
    }
    asking_ = true;
    webkit_web_view_evaluate_javascript(view_, kPageCount, -1, nullptr, nullptr, cancellable_, on_page_count,
                                        this);
}

void InputOrder::on_page_count(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (cancelled) {
        // The object that asked is gone.
        return;
    }
    auto* order = static_cast<InputOrder*>(self);
    order->asking_ = false;
    // [markers, keys, buttons] as the page counted them; -1 where it could not say.
    double counts[3] = {-1, -1, -1};
    if (value != nullptr && jsc_value_is_array(value)) {
        for (guint index = 0; index < 3; ++index) {
            JSCValue* count = jsc_value_object_get_property_at_index(value, index);
            counts[index] = jsc_value_is_number(count) ? jsc_value_to_double(count) : -1;
            g_object_unref(count);
        }
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    const auto [marks, keys, buttons] = counts;
    if (keys >= 0 && static_cast<std::uint64_t>(keys) != order->page_keys_) {
        // However slow, the page is still taking keys from the queue.
        order->page_keys_ = static_cast<std::uint64_t>(keys);
        order->waiting_since_ = g_get_monotonic_time();
    }
    if (marks < 0 || buttons < 0) {
        // A page that could not answer has nothing more to wait for.
        order->markers_seen_ = order->markers_sent_;
        order->buttons_seen_ = order->buttons_sent_;
    } else {
        if (static_cast<std::uint64_t>(marks) > order->markers_seen_) {
            order->markers_seen_ = static_cast<std::uint64_t>(marks);
        }
        if (static_cast<std::uint64_t>(buttons) > order->buttons_seen_) {
            // The page is taking the mouse's events too.
            order->buttons_seen_ = static_cast<std::uint64_t>(buttons);
            order->waiting_since_ = g_get_monotonic_time();
        }
    }
    const bool waits = !order->held_.empty() &&
                       (is_key(*order->held_.front()) ? order->buttons_unseen() : order->keys_unseen());
    if (waits) {
        // The page has events still to take; ask again in a moment rather than in a tight loop.
        order->retry_ = g_timeout_add(
            kAskAgainMilliseconds,
            [](gpointer data) -> gboolean {
                auto* waiting = static_cast<InputOrder*>(data);
                waiting->retry_ = 0;
                waiting->pump();
                return G_SOURCE_REMOVE;
            },
            order);
        return;
    }
    order->pump();
}

} // namespace vesmar_app::shell
