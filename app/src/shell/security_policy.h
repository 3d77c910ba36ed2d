#pragma once
// The Content-Security-Policy header text of one page document.

#include "app/src/shell/app_config.h"

#include <span>
#include <string>
#include <string_view>

namespace vesmar_app::shell {

// The directives in their configured order, "name sources" joined by "; ". The script hashes of the
// document are appended to `script-src`, so an inline script is allowed only when the build hashed it.
std::string content_security_policy(std::span<const CspDirective> directives,
                                    std::span<const std::string_view> script_hashes);

} // namespace vesmar_app::shell
