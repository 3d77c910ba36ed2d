#pragma once
// The commands that create, unlock, open and re-encrypt the vault. They join the vault core to
// the session table; none of them touches vault.json.

#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/formats/records.h"
#include "vesmar-core/src/messages/message.h"

#include <optional>
#include <string>

namespace vesmar_app {

class Runtime;

// Asynchronous: they run in a task and derive keys on the runtime's pool for blocking work.
vesmar_core::Result<OpenedVault> create_vault(Sessions& sessions, Runtime& runtime,
                                              vesmar_core::SecretText passphrase);
vesmar_core::Result<OpenedVault> unlock_vault(Sessions& sessions, Runtime& runtime, vesmar_core::Envelope raw,
                                              vesmar_core::SecretText passphrase);

// Synchronous, on the main thread, with the session table locked while they decrypt or encrypt.
vesmar_core::Result<vesmar_core::Json> open_with_key(Sessions& sessions, const std::string& session_id,
                                                     const vesmar_core::Envelope& raw);
vesmar_core::Result<vesmar_core::Envelope> encrypt_entries(Sessions& sessions, const std::string& session_id,
                                                           const vesmar_core::Kdf& kdf,
                                                           const vesmar_core::Json& entries,
                                                           const std::optional<vesmar_core::Envelope>& base);
// The same for a base read with its `data` where it stands: a base this session sealed is only compared.
vesmar_core::Result<vesmar_core::Envelope>
encrypt_entries(Sessions& sessions, const std::string& session_id, const vesmar_core::Kdf& kdf,
                const vesmar_core::Json& entries, const std::optional<vesmar_core::EnvelopeInPlace>& base);

} // namespace vesmar_app
