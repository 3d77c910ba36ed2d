#include "app/src/credentials/check.h"
#include "app/src/credentials/credentials.h"
#include "app/src/credentials/replacement.h"
#include "app/src/drafts/handoffs.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/crypto/uuid.h"

namespace vesmar_app::credentials {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

Result<Json> commit_work(const Parts& parts, const std::string& ticket,
                         const vesmar_core::SecretText& confirmation) {
    const auto hold = hold_record(parts.storage_lock, parts.home, messages::kWaitForUpdate);
    if (!hold) {
        return std::unexpected(hold.error());
    }
    // Declared before the guards that follow, so that whatever leaves the table and the mutex has its
    // keys wiped only after both are released.
    std::optional<Pending> taken;
    SessionMap ended;

    auto pending = parts.sessions.pending.pending.lock();
    if (pending.poisoned()) {
        return fail(messages::kChangeUnavailable);
    }
    if (!*pending) {
        return fail(messages::kChangeGone);
    }
    const Pending& change = **pending;
    // Taken once the stored record is read and held until after the swap below, so that no session
    // opens or lock of the vault ends one between the last check and the new record.
    std::optional<decltype(parts.sessions.open_sessions.lock())> table;
    const auto& clock = parts.clock;
    auto written = hold->record.change([&](Record& stored) -> Status {
        if (!stored.envelope) {
            return fail(messages::kVaultEmpty);
        }
        table.emplace(parts.sessions.open_sessions.lock());
        if (table->poisoned()) {
            return fail(messages::kSessionUnavailable);
        }
        // Checked before and after each slow step: a lock of the vault or the end of the change's
        // lifetime during one of them must stop the commit before it writes.
        const auto still_valid = [&]() -> Status {
            return check(change, ticket, confirmation, parts.sessions.lock_epoch.load(), *stored.envelope,
                         clock.monotonic());
        };
        if (auto ok = still_valid(); !ok) {
            return ok;
        }
        auto next = replacement_record(change, stored, clock);
        if (!next) {
            return std::unexpected(next.error());
        }
        if (auto ok = still_valid(); !ok) {
            return ok;
        }
        if (auto ok = drafts::copy_for_rotation(parts.draft_parts(), change.base, change.rotation.session);
            !ok) {
            return ok;
        }
        if (auto ok = still_valid(); !ok) {
            return ok;
        }
        // The stored envelope is let go before the new record takes its place.
        stored.envelope.reset();
        stored = std::move(*next);
        return {};
    });
    if (!written) {
        return std::unexpected(written.error());
    }

    taken.swap(*pending);
    ended.swap(**table);
    std::uint64_t expected = taken->epoch;
    if (!parts.sessions.lock_epoch.compare_exchange_strong(expected, expected + 1)) {
        // Locked after the last check: the new record stands, but no session may outlive the lock.
        Json reply = Json::object();
        reply["committed"] = true;
        reply["envelope"] = taken->rotation.envelope.to_value();
        reply["locked"] = true;
        return reply;
    }
    std::string id = vesmar_core::crypto::random_uuid();
    Json reply = Json::object();
    reply["committed"] = true;
    reply["entries"] = std::move(taken->rotation.entries);
    reply["envelope"] = taken->rotation.envelope.to_value();
    reply["key"] = id;
    reply["locked"] = false;
    (*table)->emplace(std::move(id), OpenSession{std::move(taken->rotation.session), clock.monotonic()});
    return reply;
}

} // namespace

Result<Json> commit_credentials(const Parts& parts, std::string ticket,
                                vesmar_core::SecretText confirmation) {
    return await_blocking(parts.runtime, messages::kCommitCredentialsFailed,
                          [&] { return commit_work(parts, ticket, confirmation); });
}

} // namespace vesmar_app::credentials
