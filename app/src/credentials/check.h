#pragma once
// What a commit must find true of the pending change before it touches anything.

#include "app/src/credentials/credentials.h"
#include "app/src/platform/clock.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <string_view>

namespace vesmar_app::credentials {

// SHA-256 of the envelope's canonical compact text. Two envelopes are the same stored vault exactly
// when these agree.
Fingerprint fingerprint(const vesmar_core::Envelope& envelope);

// Byte for byte, in time independent of where the texts differ.
bool same_text(std::string_view a, std::string_view b);

// Whether the change is at most its lifetime old (the lifetime itself still counts).
bool fresh(const Pending& pending, Clock::Monotonic now);

// The part of a recovery key after its last "-": what the user types back to confirm the change.
std::string_view last_group(std::string_view recovery_key);

// In this order: the ticket, the lock epoch and the age; the confirmation; the stored envelope.
vesmar_core::Status check(const Pending& pending, std::string_view ticket,
                          const vesmar_core::SecretText& confirmation, std::uint64_t epoch,
                          const vesmar_core::Envelope& stored, Clock::Monotonic now);

} // namespace vesmar_app::credentials
