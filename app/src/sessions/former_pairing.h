#pragma once
// The former online pairing of devices is switched off: devices keep in step through their folder.

#include "vesmar-core/src/messages/message.h"

namespace vesmar_app {

vesmar_core::Status former_pairing_off();

} // namespace vesmar_app
