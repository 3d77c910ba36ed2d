#pragma once
// The command bridge as both the window and the test host use it: a call whose name is not on the
// permission list is refused before the dispatcher sees it, and a permitted name that is not in the
// table gets the bridge's own error. Sharing this keeps the test host's replies byte for byte those
// of the window.

#include "app/src/dispatcher/commands.h"
#include "vesmar-core/src/formats/json.h"

#include <string_view>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_app::bridge {

bool permitted(const App& app, std::string_view name);

// Answers every call exactly once through `respond`. `args` is the call's argument object as the
// page sent it, parsed as a generic value (a repeated key keeps its last occurrence).
void invoke(App& app, std::string_view name, vesmar_core::Json args, Responder respond);

} // namespace vesmar_app::bridge
