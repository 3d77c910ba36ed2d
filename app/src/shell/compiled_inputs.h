#pragma once
// The host's inputs as the build compiled them in: the configuration, the permission list and the
// asset table. The window and the test host both start the host from here, so the test host serves
// the very files and refuses the very names that the window does.

#include "app/src/dispatcher/app.h"
#include "app/src/shell/app_config.h"

namespace vesmar_app::shell {

vesmar_app::Inputs compiled_inputs();

} // namespace vesmar_app::shell
