/*
 * Runs a timer only while the view has a tooltip. The property's change signal starts and stops
 * it, and each tick replays the pointer's position as a motion event. The timer also ends by
 * itself when the view is unmapped or the pointer is outside it; the next change signal that finds
 * a tooltip set starts it again.
 */
#include "app/src/shell/tooltip_watch.h"

namespace vesmar_app::shell {
namespace {

// Often enough that a tooltip goes with its element to the eye, rarely enough to cost nothing.
constexpr guint kLookAgainMs = 200;

} // namespace

TooltipWatch::TooltipWatch(WebKitWebView* view) : view_(GTK_WIDGET(view)) {
    // WebKit sets the view's has-tooltip while its element under the pointer has a tooltip.
    g_signal_connect(view_, "notify::has-tooltip", G_CALLBACK(on_has_tooltip), this);
}

TooltipWatch::~TooltipWatch() {
    // The timer and the signal handler both hold a bare pointer to this object, so both must go
    // before it does.
    stop();
    g_signal_handlers_disconnect_by_data(view_, this);
}

void TooltipWatch::stop() {
    if (timer_ != 0) {
        g_source_remove(timer_);
        timer_ = 0;
    }
}

void TooltipWatch::on_has_tooltip(GObject*, GParamSpec*, gpointer self) {
    auto* watch = static_cast<TooltipWatch*>(self);
    if (gtk_widget_get_has_tooltip(watch->view_) == FALSE) {
        // A notification while the timer runs must not start a second one, whose id would replace
        // the first.
        watch->stop();
    } else if (watch->timer_ == 0) {
        watch->timer_ = g_timeout_add(kLookAgainMs, on_tick, watch);
    }
}

gboolean TooltipWatch::on_tick(gpointer self) {
    auto* watch = static_cast<TooltipWatch*>(self);
    if (gtk_widget_get_has_tooltip(watch->view_) == TRUE && watch->point_again()) {
        return G_SOURCE_CONTINUE;
    }
    // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; otherwise `stop`
    // would remove a dead id and no new timer could start.
    watch->timer_ = 0;
    return G_SOURCE_REMOVE;
}

bool TooltipWatch::point_again() {
    GdkWindow* window = gtk_widget_get_window(view_);
    if (window == nullptr || gtk_widget_get_mapped(view_) == FALSE) {
        return false;
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    gdouble x = 0;
    gdouble y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position_double(window, pointer, &x, &y, &mask);
    // In a window 800 wide, x = 799.5 is inside and x = 800 is outside.
    if (x < 0 || y < 0 || x >= gdk_window_get_width(window) || y >= gdk_window_get_height(window)) {
        return false;
    }
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    // The event owns a reference to its window, which gdk_event_free releases.
    motion->motion.window = GDK_WINDOW(g_object_ref(window));
    motion->motion.send_event = TRUE;
    motion->motion.time = GDK_CURRENT_TIME;
    motion->motion.x = x;
    motion->motion.y = y;
    gint root_x = 0;
    gint root_y = 0;
    gdk_window_get_root_coords(window, static_cast<gint>(x), static_cast<gint>(y), &root_x, &root_y);
    motion->motion.x_root = root_x;
    motion->motion.y_root = root_y;
    motion->motion.state = mask;
    gdk_event_set_device(motion, pointer);
    gtk_widget_event(view_, motion);
    gdk_event_free(motion);
    return true;
}

} // namespace vesmar_app::shell
