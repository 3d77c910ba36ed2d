#pragma once
// The test host's JSON-lines protocol: commands through the window's bridge, asset requests through
// the window's asset table, and controls that move the fakes of the platform layer.

#include "app/src/dispatcher/app.h"
#include "app/testhost/main_queue.h"
#include "app/testhost/output.h"
#include "tests/support/platform/fakes.h"
#include "vesmar-core/src/formats/json.h"

#include <atomic>
#include <string>
#include <string_view>

namespace vesmar_testhost {

using vesmar_app::platform::Fakes;

extern const std::string_view kHelp;

// The line that tells of a file or folder dialog opening.
std::string dialog_notice(const vesmar_app::platform::DialogRequest& request);

class Protocol {
public:
    Protocol(vesmar_app::App& app, Fakes& fakes, Output& out, MainQueue& queue)
        : app_(app), fakes_(fakes), out_(out), queue_(queue) {}

    // On the main thread, one line of input.
    void handle_line(std::string_view line);
    // On the main thread, once input has ended.
    void input_ended() { input_ended_ = true; }
    // Input has ended and every call has been answered.
    bool finished() const { return input_ended_ && outstanding_.load() == 0; }

private:
    void command(const vesmar_core::Json& id, vesmar_core::Json& request);
    void asset(const vesmar_core::Json& id, const vesmar_core::Json& request);
    void control(const vesmar_core::Json& id, const vesmar_core::Json& request);
    void window(const vesmar_core::Json& id, std::string_view event);

    void ok(const vesmar_core::Json& id, std::string_view json_text);
    void ok_value(const vesmar_core::Json& id, const vesmar_core::Json& value);
    void error(const vesmar_core::Json& id, std::string_view text);

    vesmar_app::App& app_;
    Fakes& fakes_;
    Output& out_;
    MainQueue& queue_;
    // The roots that the "icons" control gave, kept for as long as the icon rules point at them.
    std::string icon_roots_;
    std::atomic<int> outstanding_{0};
    bool input_ended_ = false;
    // Whether the main window itself has the focus, as the controls have played it.
    bool main_focused_ = true;
};

} // namespace vesmar_testhost
