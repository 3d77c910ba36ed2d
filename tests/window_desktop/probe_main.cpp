// The real window with a test-only seam: once the page has loaded, each line on standard input is the
// body of an async JavaScript function run in the page (which reaches the native side only through the
// page's own bridge); its result is printed as one line of JSON. The release program has no such input.
//
// usage: vesmar_desktop_probe [--clock-speed N]
//   N > 1 runs the host's clocks N times as fast as the system's, from the moment of start-up, so that
//   the desktop's grace minute passes in 60/N seconds. Every tick still sees N times its real gap, so
//   N must stay well below the 5 seconds of the sleep rule divided by the housekeeping second.
#include "app/src/shell/compiled_inputs.h"
#include "app/src/shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

WebKitWebView* page = nullptr;

// The system's clocks, sped up by a whole factor from the moment it was made.
class QuickClock final : public vesmar_app::Clock {
public:
    explicit QuickClock(int speed)
        : speed_(speed), monotonic_(system_.monotonic()), boot_(system_.boot()), wall_(system_.wall()) {}

    Monotonic monotonic() const override { return monotonic_ + (system_.monotonic() - monotonic_) * speed_; }
    Boot boot() const override { return boot_ + (system_.boot() - boot_) * speed_; }
    Wall wall() const override { return wall_ + (system_.wall() - wall_) * speed_; }

private:
    vesmar_app::SystemClock system_;
    int speed_;
    Monotonic monotonic_;
    Boot boot_;
    Wall wall_;
};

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

int main(int argc, char** argv) {
    std::optional<QuickClock> quick;
    if (argc == 3 && std::string_view(argv[1]) == "--clock-speed") {
        const int speed = std::atoi(argv[2]);
        if (speed < 1 || speed > 4) {
            std::fprintf(stderr, "probe: the clock speed must be 1 to 4\n");
            return 2;
        }
        quick.emplace(speed);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: vesmar_desktop_probe [--clock-speed N]\n");
        return 2;
    }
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
        .clock = quick ? &*quick : nullptr,
    };
    vesmar_app::shell::run_window(vesmar_app::shell::compiled_inputs(), std::move(hooks));
}
