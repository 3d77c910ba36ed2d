#pragma once
// The bridge script (bridge.js beside this file) as the build compiled it in: a function expression
// that takes the transport. The window wraps it around the web view's message handler; the browser
// tests wrap the same file around their own transport.

#include <string_view>

namespace vesmar_app::shell {

std::string_view bridge_script_source();

} // namespace vesmar_app::shell
