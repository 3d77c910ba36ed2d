/*
 * Keeps the table of unlocked vaults, which file_session holds to one entry by swapping out the
 * whole map for each new vault. A caller reads lock_epoch before it starts unlocking and passes it
 * in, so a lock that comes in between wins. Entries leave by replacement, by idle expiry or
 * through clear_sessions. Where entries are taken out in bulk, they move into a local declared
 * before the guard: locals are destroyed in reverse order, so the mutex is released before the
 * keys are wiped.
 */
#include "app/src/sessions/sessions.h"

#include "vesmar-core/src/crypto/uuid.h"

#include <vector>

namespace vesmar_app {
namespace {

// An entry idle for exactly 300 seconds counts as idle here, whereas find_live still accepts and
// refreshes it.
bool idle_at_least_limit(const OpenSession& open, Clock::Monotonic now) {
    return now - open.last_used >= kIdleLimit;
}

// Removed entries are handed back, so that their keys are wiped after the table is released.
std::vector<OpenSession> take_idle(SessionMap& map, Clock::Monotonic now) {
    std::vector<OpenSession> idle;
    for (auto it = map.begin(); it != map.end();) {
        if (idle_at_least_limit(it->second, now)) {
            idle.push_back(std::move(it->second));
            it = map.erase(it);
        } else {
            ++it;
        }
    }
    return idle;
}

} // namespace

namespace detail {

// The pointer is good only while the caller holds the table and the entry stays in it. A
// successful lookup counts as use and restarts the idle time.
OpenSession* find_live(SessionMap& map, std::string_view id, Clock::Monotonic now) {
    const auto it = map.find(std::string(id));
    if (it == map.end()) {
        return nullptr;
    }
    if (now - it->second.last_used > kIdleLimit) {
        map.erase(it);
        return nullptr;
    }
    it->second.last_used = now;
    return &it->second;
}

} // namespace detail

namespace {

// Files `session` under a new id as the one open session; the id.
vesmar_core::Result<std::string> file_session(Sessions& sessions, std::uint64_t epoch_at_start,
                                              vesmar_core::Session session) {
    std::string id = vesmar_core::crypto::random_uuid();
    SessionMap replaced;
    auto guard = sessions.open_sessions.lock();
    if (guard.poisoned()) {
        return vesmar_core::fail(messages::kSessionUnavailable);
    }
    // Tested with the table held. If the epoch was 4 at the start and a lock has made it 5, the
    // session is refused instead of reopening a vault the user has just locked.
    if (sessions.lock_epoch.load() != epoch_at_start) {
        return vesmar_core::fail(messages::kLockedMeanwhile);
    }
    replaced.swap(*guard);
    guard->emplace(id, OpenSession{std::move(session), sessions.clock.monotonic()});
    return id;
}

} // namespace

vesmar_core::Described<vesmar_core::SecureString> OpenedVault::text() const {
    // The generic value's keys in byte order: entries, envelope, key.
    static constexpr std::string_view kEntriesKey = "{\"entries\":";
    static constexpr std::string_view kEnvelopeKey = ",\"envelope\":";
    static constexpr std::string_view kKeyKey = ",\"key\":";
    vesmar_core::SecureString out(kEntriesKey);
    // Room for the envelope and the key too, so that the text is not moved once it holds the list.
    const std::size_t rest =
        kEnvelopeKey.size() + envelope.data.size() + 1024 + kKeyKey.size() + key.size() + 3;
    if (auto written = vesmar_core::append_compact(out, entries, rest); !written) {
        return std::unexpected(std::move(written.error()));
    }
    out += kEnvelopeKey;
    if (!envelope.append_value_compact(out)) {
        return vesmar_core::refuse("invalid UTF-8 in a string");
    }
    out += kKeyKey;
    // Checked before the string is written, so that bad bytes give an error and not malformed
    // JSON.
    if (!vesmar_core::valid_utf8(key)) {
        return vesmar_core::refuse("invalid UTF-8 in a string");
    }
    vesmar_core::append_json_string(out, key);
    out += '}';
    return out;
}

vesmar_core::Result<OpenedVault> open_vault(Sessions& sessions, std::uint64_t epoch_at_start,
                                            vesmar_core::Session session, vesmar_core::Envelope envelope,
                                            vesmar_core::Json entries) {
    auto id = file_session(sessions, epoch_at_start, std::move(session));
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    // The `key` handed to the page is the random session id, not the vault key.
    return OpenedVault{.entries = std::move(entries), .envelope = std::move(envelope), .key = std::move(*id)};
}

void clear_sessions(Sessions& sessions) {
    // Must come before the table is emptied. An unlock that is under way then either sees the new
    // epoch and gives up, or has already filed its session, which the swap below removes.
    sessions.lock_epoch.fetch_add(1);
    SessionMap dropped;
    {
        // A poisoned table is emptied too: the page shows itself locked either way, and a key must not
        // outlive the lock.
        auto guard = sessions.open_sessions.lock();
        dropped.swap(*guard);
    }
    dropped.clear();
    // Runs after the table's mutex is released, so the two mutexes are not held together here.
    sessions.pending.clear();
    if (sessions.at_lock) {
        sessions.at_lock();
    }
}

void touch_session(Sessions& sessions) {
    std::vector<OpenSession> idle;
    auto guard = sessions.open_sessions.lock();
    if (guard.poisoned()) {
        return;
    }
    const auto now = sessions.clock.monotonic();
    // Idle entries go first; refreshing before that would bring expired sessions back to life.
    idle = take_idle(*guard, now);
    for (auto& [id, open] : *guard) {
        open.last_used = now;
    }
}

bool sweep_idle_sessions(Sessions& sessions) {
    std::vector<OpenSession> idle;
    auto guard = sessions.open_sessions.try_lock();
    if (!guard) {
        return false;
    }
    if (!guard->poisoned()) {
        idle = take_idle(**guard, sessions.clock.monotonic());
    }
    // A poisoned table also answers true although nothing was swept: false is kept for a busy
    // table.
    return true;
}

bool live_session_opens(SessionMap& map, Clock::Monotonic now, const vesmar_core::Envelope& envelope) {
    for (auto& [id, open] : map) {
        // The byte comparison comes before `opens`, which may have to decrypt. Neither path
        // refreshes `last_used`, so this question does not keep a session alive.
        if (!idle_at_least_limit(open, now) &&
            (sealed_here(open, envelope) || open.session.opens(envelope, open.checked))) {
            return true;
        }
    }
    return false;
}

} // namespace vesmar_app

namespace vesmar_app {

vesmar_core::Result<vesmar_core::Json> privacy_ready(Sessions& sessions,
                                                     const std::optional<std::string>& session_id) {
    if (session_id) {
        // The work is empty because the lookup is the test; it also refreshes the session's last
        // use. An unknown or expired id comes back as an error, not as false.
        auto alive = with_session(sessions, *session_id,
                                  [](const vesmar_core::Session&) -> vesmar_core::Status { return {}; });
        if (!alive) {
            return std::unexpected(alive.error());
        }
    }
    return vesmar_core::Json(false);
}

} // namespace vesmar_app
