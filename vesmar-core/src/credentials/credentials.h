#pragma once
// What every credential change produces, and the password rules the changes share.

#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

namespace vesmar_core::credentials {

struct CredentialRotation {
    Session session;
    Envelope envelope;
    Json entries;
    SecretText recovery_key;
};

// A password the system sets: 12 to 4096 UTF-16 code units.
Status check_new_password(const SecretText& password);

// Refuses a candidate that already opens the envelope by any path of `Session::unlock`.
Status reject_current_password(const Envelope& envelope, const SecretText& candidate);

} // namespace vesmar_core::credentials
