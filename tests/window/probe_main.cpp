// The real window with test hooks that only this build has: it reports on its standard output when
// an app document has loaded (and whether it runs in a secure context) and when a command has been
// answered, so that the smoke test can watch the window from outside.
#include "app/src/shell/compiled_inputs.h"
#include "app/src/shell/run.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProbeScript =
    "JSON.stringify({href: location.href, secure: window.isSecureContext,"
    " uuid: typeof crypto.randomUUID === 'function' && /^[0-9a-f-]{36}$/.test(crypto.randomUUID()),"
    " bridge: typeof window.__VESMAR_BRIDGE__ === 'object', lang: document.documentElement.lang})";

void report_load(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value == nullptr) {
        std::printf("probe: loaded without an answer\n");
    } else {
        char* text = jsc_value_to_string(value);
        std::printf("probe: loaded %s\n", text);
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

} // namespace

int main() {
    vesmar_app::Inputs inputs = vesmar_app::shell::compiled_inputs();
#ifdef VESMAR_PROBE_IDENTIFIER
    inputs.config.identifier = VESMAR_PROBE_IDENTIFIER;
#endif
    vesmar_app::shell::TestHooks hooks{
        .on_reply =
            [](std::string_view command, const vesmar_app::shell::ReplyText& reply) {
                std::printf("probe: reply %.*s %s\n", static_cast<int>(command.size()), command.data(),
                            reply ? "ok" : "error");
                std::fflush(stdout);
            },
        .on_loaded =
            [](WebKitWebView* view) {
                webkit_web_view_evaluate_javascript(view, kProbeScript, -1, nullptr, nullptr, nullptr,
                                                    report_load, nullptr);
            },
    };
    vesmar_app::shell::run_window(std::move(inputs), std::move(hooks));
}
