#pragma once
// Keeps the web view's tooltip from outliving its element. WebKit works out which element the pointer
// is over, and with it the tooltip, only when the pointer moves: a button that the page removes under
// a pointer at rest (the item deleted by it, the workspace replaced by the locked screen) left its
// tooltip on screen until the user next moved the mouse. While a tooltip is set, the pointer's place is
// handed to the view again a few times a second, so WebKit looks afresh and drops a tooltip whose
// element has gone, is hidden or is covered.

#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

class TooltipWatch {
public:
    // Main thread only; the view must outlive this object.
    explicit TooltipWatch(WebKitWebView* view);
    ~TooltipWatch();
    TooltipWatch(const TooltipWatch&) = delete;
    TooltipWatch& operator=(const TooltipWatch&) = delete;

private:
    static void on_has_tooltip(GObject* view, GParamSpec* spec, gpointer self);
    static gboolean on_tick(gpointer self);
    void stop();
    // The pointer where it stands, as a motion of the view's own; false when it is not over the view.
    bool point_again();

    GtkWidget* view_;
    guint timer_ = 0;
};

} // namespace vesmar_app::shell
