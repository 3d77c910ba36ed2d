#pragma once
// Quick unlock: not offered on this desktop.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

namespace vesmar_app::biometric {

vesmar_core::Json biometric_status();
vesmar_core::Status unavailable();

} // namespace vesmar_app::biometric
