// The real window with test hooks that only this build has: it reports on its standard output when
// an app document has loaded (and whether it runs in a secure context) and when a command has been
// answered, so that the smoke test can watch the window from outside. The hostile build then plays a
// hostile page: it tries, one step at a time, to reach the bridge from elsewhere and to take the view
// away from the app's document, and reports every document the view commits to afterwards.
#include "app/src/platform/heap.h"
#include "app/src/shell/compiled_inputs.h"
#include "app/src/shell/run.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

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

#ifdef VESMAR_PROBE_HOSTILE

struct Step {
    const char* name;
    // The body of an async function run in the page's main frame; its value is reported as JSON.
    const char* body;
};

// A request as the bridge script sends it, but without the bridge's secret, for a command that the
// page itself never sends, so that any reply to it can only come from the forgery.
#define VESMAR_FORGED_REQUEST                                                                                \
    "'0'.repeat(64) + '\\n' + JSON.stringify({kind: 'invoke', command: 'biometric_status', args: {}})"

constexpr Step kSteps[] = {
    {"frame-handler", "const frame = document.createElement('iframe'); document.body.append(frame);"
                      " const handler = frame.contentWindow.webkit?.messageHandlers?.vesmar;"
                      " if (!handler) return 'no handler';"
                      " return await handler.postMessage(" VESMAR_FORGED_REQUEST ");"},
    {"main-handler",
     "return await window.webkit.messageHandlers.vesmar.postMessage(" VESMAR_FORGED_REQUEST ");"},
    {"window-open", "return window.open('vesmar://localhost/index.html') === null ? 'refused' : 'opened';"},
    {"navigate-missing", "location.href = 'vesmar://localhost/missing.html'; return 'asked';"},
    {"navigate-traversal",
     "location.href = 'vesmar://localhost/fonts/..%2fconfig/app.json'; return 'asked';"},
    {"navigate-host-case", "location.href = 'vesmar://LOCALHOST/index.html'; return 'asked';"},
    {"navigate-about", "location.href = 'about:blank'; return 'asked';"},
    {"navigate-data", "location.href = 'data:text/html,<p>data</p>'; return 'asked';"},
    {"navigate-blob", "location.href = URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}));"
                      " return 'asked';"},
    {"navigate-file", "location.href = 'file:///etc/hostname'; return 'asked';"},
    {"navigate-web", "location.href = 'http://127.0.0.1:9/'; return 'asked';"},
    {"form-submit", "const form = document.createElement('form'); form.method = 'post';"
                    " form.action = 'vesmar://localhost/index.html'; document.body.append(form);"
                    " form.submit(); return 'asked';"},
    // Three bands across the window for the session to click, the one way to a user's gesture: a
    // website link that asks for a new window, a mail link, and a website link in place.
    {"links", "const bands = [['https://example.invalid/a?b=1&c=$(id)', '_blank'],"
              " ['mailto:someone@example.invalid', '_self'], ['http://example.invalid/in-place', '_self']];"
              " bands.forEach(([href, target], index) => { const link = document.createElement('a');"
              " link.href = href; link.target = target; link.textContent = href;"
              " Object.assign(link.style, {position: 'fixed', left: '0', right: '0', zIndex: '1000',"
              " top: `${index * 33}%`, height: '33%', display: 'block', background: '#fff'});"
              " document.body.append(link); }); return 'placed';"},
};

void run_step(WebKitWebView* view, std::size_t index);

void report_step(GObject* object, GAsyncResult* result, gpointer data) {
    const auto index = reinterpret_cast<std::size_t>(data);
    auto* view = WEBKIT_WEB_VIEW(object);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (value == nullptr) {
        std::printf("probe: step %s failed %s\n", kSteps[index].name, error != nullptr ? error->message : "");
        g_clear_error(&error);
    } else {
        char* text = jsc_value_to_json(value, 0);
        std::printf("probe: step %s %s\n", kSteps[index].name, text != nullptr ? text : "undefined");
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
    struct Next {
        WebKitWebView* view;
        std::size_t index;
    };
    // A navigation that was asked for decides after the step has answered; give it that moment.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 400,
        [](gpointer next) -> gboolean {
            auto* step = static_cast<Next*>(next);
            run_step(step->view, step->index);
            return G_SOURCE_REMOVE;
        },
        new Next{view, index + 1}, [](gpointer next) { delete static_cast<Next*>(next); });
}

void report_final(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    char* text = value != nullptr ? jsc_value_to_string(value) : nullptr;
    std::printf("probe: final %s\nprobe: hostile steps done\n", text != nullptr ? text : "without an answer");
    std::fflush(stdout);
    g_free(text);
    if (value != nullptr) {
        g_object_unref(value);
    }
}

void run_step(WebKitWebView* view, std::size_t index) {
    if (index == std::size(kSteps)) {
        webkit_web_view_evaluate_javascript(view, kProbeScript, -1, nullptr, nullptr, nullptr, report_final,
                                            nullptr);
        return;
    }
    webkit_web_view_call_async_javascript_function(view, kSteps[index].body, -1, nullptr, nullptr, nullptr,
                                                   nullptr, report_step, reinterpret_cast<gpointer>(index));
}

void report_commit(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        std::printf("probe: committed %s\n", uri != nullptr ? uri : "");
        std::fflush(stdout);
    }
}

void play_hostile_page(WebKitWebView* view) {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    g_signal_connect(view, "load-changed", G_CALLBACK(report_commit), nullptr);
    run_step(view, 0);
}

#endif

#ifdef VESMAR_PROBE_DRIVEN

// The driven build takes one request a line on its standard input, "ID BODY", runs BODY as the body of
// an async function in the page's main frame and answers "probe: answer ID JSON" (or "failed TEXT"), so
// that a test can find the page's controls and read what they hold while it uses the real mouse and
// keyboard of the virtual display.
void report_answer(GObject* object, GAsyncResult* result, gpointer data) {
    const auto id = reinterpret_cast<std::uintptr_t>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (value == nullptr) {
        std::printf("probe: answer %ju failed %s\n", static_cast<std::uintmax_t>(id),
                    error != nullptr ? error->message : "");
        g_clear_error(&error);
    } else {
        char* text = jsc_value_to_json(value, 0);
        std::printf("probe: answer %ju %s\n", static_cast<std::uintmax_t>(id),
                    text != nullptr ? text : "null");
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

gboolean read_request(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_free(line);
        return G_SOURCE_REMOVE;
    }
    char* body = nullptr;
    const std::uintmax_t id = std::strtoumax(line, &body, 10);
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   report_answer, reinterpret_cast<gpointer>(id));
    g_free(line);
    return G_SOURCE_CONTINUE;
}

void listen_for_requests(WebKitWebView* view) {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    GIOChannel* channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), read_request, view);
    g_io_channel_unref(channel);
}

#endif

} // namespace

int main() {
    // The heap as the program keeps it, so that what the benchmarks measure through the probe is the
    // program's own cost of the vault's megabytes.
    vesmar_app::platform::keep_heap_slack();
    vesmar_app::Inputs inputs = vesmar_app::shell::compiled_inputs();
#ifdef VESMAR_PROBE_IDENTIFIER
    inputs.config.identifier = VESMAR_PROBE_IDENTIFIER;
#endif
    vesmar_app::shell::TestHooks hooks{
        .on_reply =
            [](std::string_view command, const vesmar_app::shell::ReplyText& reply) {
                std::printf("probe: reply %.*s %s\n", static_cast<int>(command.size()), command.data(),
                            reply ? "ok" : "error");
#ifdef VESMAR_PROBE_DRIVEN
                // The session the page holds, so that a test can ask the host about it afterwards.
                if (command == "unlock_vault" && reply) {
                    const std::string_view text(reply->data(), reply->size());
                    constexpr std::string_view kKey = "\"key\":\"";
                    if (const auto at = text.find(kKey); at != std::string_view::npos) {
                        const std::string_view key = text.substr(at + kKey.size(), 36);
                        std::printf("probe: session %.*s\n", static_cast<int>(key.size()), key.data());
                    }
                }
#endif
                std::fflush(stdout);
            },
        .on_loaded =
            [](WebKitWebView* view) {
                webkit_web_view_evaluate_javascript(view, kProbeScript, -1, nullptr, nullptr, nullptr,
                                                    report_load, nullptr);
#ifdef VESMAR_PROBE_HOSTILE
                play_hostile_page(view);
#endif
#ifdef VESMAR_PROBE_DRIVEN
                listen_for_requests(view);
#endif
            },
    };
#ifdef VESMAR_PROBE_DRIVEN
    // A print goes into this file when the session names one: without the dialog, or through the real
    // dialog with the file chosen in it when the session asks for the dialog too.
    if (const char* print_to = std::getenv("VESMAR_PROBE_PRINT_TO");
        print_to != nullptr && *print_to != '\0') {
        hooks.print_to = print_to;
        const char* dialog = std::getenv("VESMAR_PROBE_PRINT_DIALOG");
        hooks.print_dialog = dialog != nullptr && std::string_view(dialog) == "1";
        hooks.printed = [](bool written) {
            std::printf("probe: printed %s\n", written ? "true" : "false");
            std::fflush(stdout);
        };
    }
#endif
    vesmar_app::shell::run_window(std::move(inputs), std::move(hooks));
}
