#pragma once
// Quick unlock: not offered on this desktop.

#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"

namespace vesmar_app::biometric {

vesmar_core::Json biometric_status();
vesmar_core::Status unavailable();

} // namespace vesmar_app::biometric
