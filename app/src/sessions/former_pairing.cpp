/*
 * Gives one fixed failure for the pairing calls, without touching any state.
 */
#include "app/src/sessions/former_pairing.h"

#include "app/src/messages/messages.h"

namespace vesmar_app {

vesmar_core::Status former_pairing_off() {
    return vesmar_core::fail(messages::kFormerPairingOff);
}

} // namespace vesmar_app
