#pragma once
// The pending credential change, which lives inside the session table so that locking the vault drops
// it with the keys. Prepared and committed by credentials/; the table only holds and clears it.

#include "app/src/platform/clock.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/credentials/credentials.h"
#include "vesmar-core/src/credentials/session.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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

} // namespace vesmar_app::credentials
