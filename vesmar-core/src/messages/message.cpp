/*
 * Copies the fixed invalid-vault text into a `Message` the caller owns.
 */
#include "vesmar-core/src/messages/message.h"

namespace vesmar_core {

Message err() { return Message(messages::kInvalidVault); }

} // namespace vesmar_core
