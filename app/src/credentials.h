#pragma once
// Credential changes as the rest of the host sees them: the pending change that lives inside the
// session table, and the commands that prepare, commit and cancel it.

#include "app/src/poisonable.h"
#include "vesmar-core/src/credentials.h"
#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"
#include "vesmar-core/src/secret.h"
#include "vesmar-core/src/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class App;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::credentials {

// A prepared change: the base session with the current vault key and, in its rotation, the new session
// with the next vault key. Dropping it wipes both keys.
struct Pending {
    std::string ticket;
    std::uint64_t lock_epoch = 0; // the session table's epoch when the change was prepared
    vesmar_core::Session base;
    vesmar_core::credentials::CredentialRotation rotation;
};

class Changes {
public:
    Poisonable<std::optional<Pending>> pending;

    // Drops the pending change, waiting for its mutex as long as needed. Locking the vault must never
    // leave a key behind, so a poisoned mutex does not stop it.
    void clear();
};

// Drops the pending change when its ticket equals `ticket`; succeeds in every other case too.
vesmar_core::Status cancel_credentials(Sessions& sessions, std::string_view ticket);

struct PrepareRequest {
    std::string mode;
    std::optional<std::string> session_id;
    std::string expected_data;
    vesmar_core::SecretText passphrase;
    vesmar_core::SecretText new_passphrase;
    vesmar_core::SecretText recovery_key;
};

vesmar_core::Result<vesmar_core::Json> prepare_credentials(App& app, PrepareRequest request);
vesmar_core::Result<vesmar_core::Json> commit_credentials(App& app, std::string ticket,
                                                          vesmar_core::SecretText confirmation);

} // namespace vesmar_app::credentials
