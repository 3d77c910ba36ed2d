/*
 * Sets the view's limits once, then leaves handlers on the view and its context that WebKit calls
 * for each navigation, new view, permission request, context menu, failed load, zoom change and
 * download. The handlers share no state and get no user data, so they have nothing to free. For
 * most of these signals the return value is the answer: TRUE ends the emission, so WebKit's
 * default handling does not follow.
 */
#include "app/src/shell/lockdown.h"

#include "app/src/shell/app_scheme.h"

#include <array>
#include <string_view>

namespace vesmar_app::shell {

namespace {

constexpr std::array kEditingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

// Other schemes, such as mailto: or file:, match neither prefix and so are never handed to the
// desktop.
bool is_web_link(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://");
}

// A website link goes to the user's browser; the web view itself never shows it.
void open_in_browser(WebKitWebView* view, const char* uri) {
    // For a view that is in no window, GTK returns the topmost widget it finds, which may be the
    // view itself; hence the type check before the cast.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, uri, GDK_CURRENT_TIME,
                           nullptr);
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view target = uri != nullptr ? uri : "";
        // An app address is accepted only for navigation in this view. The same address asked for
        // in a new window falls through and is ignored.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Without a user gesture nothing opens, so a script that redirects to a website cannot
        // start the browser by itself. With or without one, the view ignores the navigation.
        if (is_web_link(target) && webkit_navigation_action_is_user_gesture(action)) {
            open_in_browser(view, uri);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Anything the view cannot show itself would become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    default:
        // Refusal is the fallback: a decision type without a case above is turned down.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // Null tells WebKit that no view was made, so the page's request for a window comes to
    // nothing.
    return nullptr;
}

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean editing_menu_only(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer) {
    // Removing an item changes the menu's own list, so the loop walks a copy. The copy is shallow:
    // the items still belong to the menu, and only the list nodes are freed below.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        bool keep = false;
        for (WebKitContextMenuAction allowed : kEditingActions) {
            keep = keep || action == allowed;
        }
        if (!keep) {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // No menu at all rather than an empty one.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// WebKit's stock error page would be a document outside the asset table, without the policy. A load
// that fails leaves the view on the document it showed.
gboolean no_error_page(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
    return TRUE;
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Stands behind the response case above, for a download that starts in another way.
    webkit_download_cancel(download);
}

void keep_zoom_at_one(WebKitWebView* view, GParamSpec*, gpointer) {
    // Setting the level raises this notification again, and the check ends that loop: at 1.5 the
    // level is set to 1.0, and the nested call finds 1.0 and does nothing.
    if (webkit_web_view_get_zoom_level(view) != 1.0) {
        webkit_web_view_set_zoom_level(view, 1.0);
    }
}

} // namespace

void lock_down(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_zoom_text_only(settings, FALSE);
    webkit_web_view_set_zoom_level(view, 1.0);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(deny_permission), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(editing_menu_only), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(no_error_page), nullptr);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(keep_zoom_at_one), nullptr);
    // Downloads are announced by the context, so this handler also cancels those of any other view
    // that shares it.
    g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(cancel_download),
                     nullptr);
}

} // namespace vesmar_app::shell
