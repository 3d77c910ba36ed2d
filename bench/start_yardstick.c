// The least a WebKitGTK program does to show a page: a window titled like the program, of its size, with
// a web view that paints a static page in the typeface the program ships. bench/page/window_start.py
// starts it beside the program, so that the program's start is told as a multiple of this one.
//
// Nothing else is set: WebKit's defaults stand, so that the yardstick stays what any program on this
// machine gets for free.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The text waits for the typeface instead of showing a fallback first: the page counts as painted only
// once it is drawn in the program's own face.
static const char kPage[] =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "@font-face{font-family:'Source Serif 4';font-style:normal;font-weight:200 900;font-display:block;"
    "src:url('" VESMAR_YARDSTICK_FONT_NAME "') format('woff2');}"
    "html{background:#1b1713;color:#f0dfbc;font:18px/1.5 'Source Serif 4',serif;}"
    "body{margin:64px;}h1{font-size:40px;font-weight:600;}"
    "</style></head><body><h1>Vesmar</h1>"
    "<p>Een kluis voor wachtwoorden, sleutels en notities, alleen op dit apparaat.</p>"
    "</body></html>";

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vesmar");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 850);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    // The typeface is read from the folder the build put it in, next to the page's other files.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file://" VESMAR_YARDSTICK_FONT_FOLDER "/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
