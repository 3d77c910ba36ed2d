/*
 * Answers with constants and keeps no state: the status reports quick unlock as neither available
 * nor enabled, and unavailable gives the matching failure.
 */
#include "app/src/sessions/biometric.h"

#include "app/src/messages/messages.h"

namespace vesmar_app::biometric {

vesmar_core::Json biometric_status() {
    vesmar_core::Json status = vesmar_core::Json::object();
    status["available"] = false;
    status["enabled"] = false;
    status["label"] = "biometrie";
    return status;
}

vesmar_core::Status unavailable() {
    return vesmar_core::fail(messages::kQuickUnlockUnavailable);
}

} // namespace vesmar_app::biometric
