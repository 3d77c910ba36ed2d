// The real window with a test-only seam: once the page has loaded, each line on standard input is the
// body of an async JavaScript function run in the page (which reaches the native side only through the
// page's own bridge); its result is printed as one line of JSON. The release program has no such input.
#include "app/src/shell/compiled_inputs.h"
#include "app/src/shell/run.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

WebKitWebView* page = nullptr;

void report(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::printf("probe: failed %s\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        std::printf("probe: result %s\n", json != nullptr ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

gboolean run_line(gpointer data) {
    auto* body = static_cast<std::string*>(data);
    webkit_web_view_call_async_javascript_function(page, body->c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, report, nullptr);
    delete body;
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    vesmar_app::shell::TestHooks hooks{
        .on_reply = {},
        .on_loaded =
            [](WebKitWebView* view) {
                if (page == nullptr) {
                    page = view;
                    std::printf("probe: loaded\n");
                    std::fflush(stdout);
                    std::thread([] {
                        for (std::string line; std::getline(std::cin, line);) {
                            g_idle_add(run_line, new std::string(line));
                        }
                    }).detach();
                }
            },
    };
    vesmar_app::shell::run_window(vesmar_app::shell::compiled_inputs(), std::move(hooks));
}
