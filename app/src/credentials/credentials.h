#pragma once
// Credential changes as the rest of the host sees them: the pending change that lives inside the
// session table, and the commands that prepare, commit and cancel it.

#include "app/src/platform/clock.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class App;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::credentials {

// How long a prepared change may wait for its confirmation.
inline constexpr std::chrono::seconds kChangeLifetime{300};

using Fingerprint = std::array<std::uint8_t, 32>;

// A prepared change: the base session with the current vault key and, in its rotation, the new session
// with the next vault key. Dropping it wipes both keys and the new recovery key.
struct Pending {
    std::string ticket;
    vesmar_core::Session base;
    vesmar_core::credentials::CredentialRotation rotation;
    Clock::Monotonic created;
    std::uint64_t epoch = 0;   // the session table's lock epoch when the prepare started
    Fingerprint fingerprint{}; // of the stored envelope the change was built on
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

// The housekeeping tick's part: a change older than its lifetime goes, keys and all. It never waits
// behind a prepare or commit that holds the mutex; the next tick looks again.
void drop_expired(Changes& changes, Clock::Monotonic now);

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
