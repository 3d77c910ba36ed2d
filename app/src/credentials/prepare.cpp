/*
 * Prepares a credential change without writing the vault record: the result waits in the session
 * table's single pending slot, and the caller gets the recovery key and a ticket for the commit.
 * The lock epoch is read first, then the work runs on the runtime. There the record is held and
 * compared with what the caller expects, the current key is obtained, and the new credentials are
 * derived from it. The pending mutex is taken only after these derivations, and the epoch is
 * compared again under it before anything is stored.
 */
#include "app/src/credentials/check.h"
#include "app/src/credentials/credentials.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "vesmar-core/src/crypto/uuid.h"

namespace vesmar_app::credentials {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecretBytes;
using vesmar_core::Session;
using vesmar_core::credentials::CredentialRotation;

constexpr std::string_view kModePassword = "password";
constexpr std::string_view kModeRecovery = "recovery";
constexpr std::string_view kModeReplaceRecovery = "replace-recovery";

// The current vault key: from the recovery key when the password is lost, otherwise from the open
// session, which must still open the stored envelope.
Result<Session> base_session(const Parts& parts, const PrepareRequest& request, const Envelope& stored) {
    // This mode needs no open session. Any other mode, even an unknown one, takes the session path
    // below and is told apart only in build_change.
    if (request.mode == kModeRecovery) {
        // Cloned because build_change later moves the same recovery key out of the request.
        auto unlocked = Session::unlock_recovery(stored, request.recovery_key.clone());
        if (!unlocked) {
            return std::unexpected(unlocked.error());
        }
        return std::move(unlocked->first);
    }
    // The callback copies the key out, so the open session itself is not used after with_session
    // returns. A request without a session id is looked up under the empty id.
    auto key =
        with_session(parts.sessions, request.session_id.value_or(""),
                     [](const Session& open) -> Result<SecretBytes> { return SecretBytes(open.key()); });
    if (!key) {
        return std::unexpected(key.error());
    }
    auto unlocked = Session::unlock_device_key(stored, std::move(*key));
    if (!unlocked) {
        return std::unexpected(unlocked.error());
    }
    return std::move(unlocked->first);
}

Result<CredentialRotation> build_change(PrepareRequest& request, const Session& base,
                                        const Envelope& stored) {
    if (request.mode == kModePassword) {
        return base.change_password(stored, std::move(request.passphrase), std::move(request.new_passphrase));
    }
    if (request.mode == kModeReplaceRecovery) {
        return base.replace_recovery(stored, std::move(request.passphrase));
    }
    if (request.mode == kModeRecovery) {
        return Session::recover_and_rotate(stored, std::move(request.recovery_key),
                                           std::move(request.new_passphrase));
    }
    return fail(messages::kUnknownCredentialChange);
}

Result<Json> prepare_work(const Parts& parts, PrepareRequest& request, std::uint64_t epoch) {
    // Held through the key derivations, so that no save slips in between the check of `expectedData`
    // and the fingerprint taken at the end.
    const auto hold = hold_record(parts.storage_lock, parts.home, messages::kWaitForUpdate);
    if (!hold) {
        return std::unexpected(hold.error());
    }
    auto record = load_private_record(parts.home);
    if (!record) {
        return std::unexpected(record.error());
    }
    if (!record->record.envelope) {
        return fail(messages::kVaultEmpty);
    }
    const Envelope& stored = *record->record.envelope;
    // Only the data field is compared here; the fingerprint stored below covers the whole
    // envelope.
    if (request.expected_data != stored.data) {
        return fail(messages::kVaultChangedMeanwhile);
    }
    auto base = base_session(parts, request, stored);
    if (!base) {
        return std::unexpected(base.error());
    }
    auto rotation = build_change(request, *base, stored);
    if (!rotation) {
        return std::unexpected(rotation.error());
    }

    // Outlives the guard, so the keys of a displaced change are destroyed after the mutex is
    // released.
    std::optional<Pending> replaced;
    auto guard = parts.sessions.pending.pending.lock();
    if (guard.poisoned()) {
        return fail(messages::kChangeUnavailable);
    }
    // If the epoch was 4 when the command began and is 5 now, the derived keys are dropped and an
    // earlier pending change stays in its slot.
    if (parts.sessions.lock_epoch.load() != epoch) {
        return fail(messages::kLockedMeanwhile);
    }
    Json reply = Json::object();
    std::string ticket = vesmar_core::crypto::random_uuid();
    // Filled before the exchange, which moves the rotation and the ticket away.
    reply["recoveryKey"] = Json(rotation->recovery_key.view());
    reply["ticket"] = ticket;
    // A new prepare displaces any earlier change, whose ticket then no longer matches. The
    // lifetime counts from this moment, so the time spent on the derivations does not shorten it.
    replaced = std::exchange(*guard, Pending{
                                         .ticket = std::move(ticket),
                                         .base = std::move(*base),
                                         .rotation = std::move(*rotation),
                                         .created = parts.clock.monotonic(),
                                         .epoch = epoch,
                                         .fingerprint = fingerprint(stored),
                                     });
    return reply;
}

} // namespace

Result<Json> prepare_credentials(const Parts& parts, PrepareRequest request) {
    // Read before the work is handed over, so that a change of epoch while it waits or runs is
    // noticed.
    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    return await_blocking(parts.runtime, messages::kPrepareCredentialsFailed,
                          [&] { return prepare_work(parts, request, epoch); });
}

} // namespace vesmar_app::credentials
