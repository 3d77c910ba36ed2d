#pragma once
// The session table: the one unlocked vault, filed under a random session id that the page holds in
// place of the key, with its idle expiry, the lock epoch and the pending credential change.

#include "app/src/messages/messages.h"
#include "app/src/platform/clock.h"
#include "app/src/runtime/poisonable.h"
#include "app/src/sessions/pending_change.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace vesmar_app {

inline constexpr std::chrono::seconds kIdleLimit{300};

struct OpenSession {
    vesmar_core::Session session; // wipes its key when the entry is dropped
    Clock::Monotonic last_used;
    // The digest of the item list this session sealed or checked last, so that a save does not read
    // the list it has just sealed back into memory to check it again (`Session::opens`).
    vesmar_core::SecretBytes checked{};
    // The envelope this session sealed last, for a vault of ordinary size. The page hands it back as it
    // stands, to be written and as the base of the next save; an envelope equal to it byte for byte is
    // one this session opens, known without decrypting it again. It holds nothing in the clear.
    std::optional<vesmar_core::Envelope> sealed{};
};

// Envelopes up to this size of `data` are kept as `sealed`: a save of a vault of ordinary size is a few
// milliseconds, of which each decryption is one; a copy of a vault near its limit would cost more
// memory than its decryption costs time.
inline constexpr std::size_t kKeptSealedBytes = 4u << 20;

// Whether `open` sealed `envelope` itself (see `OpenSession::sealed`).
inline bool sealed_here(const OpenSession& open, const vesmar_core::Envelope& envelope) {
    return open.sealed && *open.sealed == envelope;
}

using SessionMap = std::unordered_map<std::string, OpenSession>;

class Sessions {
public:
    explicit Sessions(const Clock& time) : clock(time) {}

    credentials::Changes pending;
    Poisonable<SessionMap> open_sessions;
    // Moves on at every locking of the vault; never goes back.
    std::atomic<std::uint64_t> lock_epoch{0};
    const Clock& clock;
    // Run by every locking once the table is empty, without it held: what other state objects worked
    // out from the open vault goes with its keys. Set once, before the first command.
    std::function<void()> at_lock;
};

namespace detail {
// The session under `id` if it has been idle for no more than 300 seconds, its last use refreshed; an
// expired entry is removed.
OpenSession* find_live(SessionMap& map, std::string_view id, Clock::Monotonic now);
} // namespace detail

// Runs `work` on the named entry of the table while the table stays locked. `work` takes the entry and
// answers a Result; it must not call this table again nor take a lock that comes before it.
template <class Work>
auto with_open_session(Sessions& sessions, std::string_view id, Work&& work)
    -> std::invoke_result_t<Work&, OpenSession&> {
    auto guard = sessions.open_sessions.lock();
    if (guard.poisoned()) {
        return vesmar_core::fail(messages::kSessionUnavailable);
    }
    OpenSession* open = detail::find_live(*guard, id, sessions.clock.monotonic());
    if (open == nullptr) {
        return vesmar_core::fail(messages::kVaultLocked);
    }
    return work(*open);
}

// The same for work that needs the session alone.
template <class Work>
auto with_session(Sessions& sessions, std::string_view id, Work&& work)
    -> std::invoke_result_t<Work&, const vesmar_core::Session&> {
    return with_open_session(
        sessions, id, [&](OpenSession& open) -> std::invoke_result_t<Work&, const vesmar_core::Session&> {
            return work(std::as_const(open.session));
        });
}

// A vault that was just made the one open session, as the page receives it: {entries, envelope, key}.
struct OpenedVault {
    vesmar_core::Json entries;
    vesmar_core::Envelope envelope;
    std::string key;

    // The bytes that `dump_compact` writes of the generic value {entries, envelope, key}, written without
    // that tree, which would hold one more copy of the envelope's `data`. Fails where `dump_compact` does.
    vesmar_core::Described<vesmar_core::SecureString> text() const;
};

// Makes a new or unlocked vault the one open session, unless the vault was locked since `epoch_at_start`
// was read.
vesmar_core::Result<OpenedVault> open_vault(Sessions& sessions, std::uint64_t epoch_at_start,
                                            vesmar_core::Session session, vesmar_core::Envelope envelope,
                                            vesmar_core::Json entries);

// Locks the vault: the epoch moves on, every session ends with its key wiped, the pending change goes,
// then `at_lock` runs.
void clear_sessions(Sessions& sessions);

// The page's report of user activity: drops idle sessions and refreshes the rest.
void touch_session(Sessions& sessions);

// The housekeeping sweep. It never waits behind a command that holds the table: when the table is busy
// it answers false and the next tick sweeps.
bool sweep_idle_sessions(Sessions& sessions);

// Whether an open session idle for less than 300 seconds opens `envelope`. The caller holds the table.
bool live_session_opens(SessionMap& map, Clock::Monotonic now, const vesmar_core::Envelope& envelope);

} // namespace vesmar_app

namespace vesmar_app {

// The page's signal that a screen may be revealed. No native cover exists on this desktop, so it only
// tests the named session, if any, and answers false.
vesmar_core::Result<vesmar_core::Json> privacy_ready(Sessions& sessions,
                                                     const std::optional<std::string>& session_id);

} // namespace vesmar_app
