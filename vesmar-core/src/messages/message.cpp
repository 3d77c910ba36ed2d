#include "vesmar-core/src/message.h"

namespace vesmar_core {

Message err() { return Message(messages::kInvalidVault); }

} // namespace vesmar_core
