#include "app/src/credentials/archives.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/runtime/runtime.h"
#include "app/src/runtime/timestamps.h"
#include "app/src/sessions/sessions.h"
#include "app/src/transfers/transfers.h"

namespace vesmar_app::transfers {
namespace {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;
using vesmar_core::Status;

Status restore_work(const Parts& parts, const std::string& session_id, const Envelope& raw,
                    const std::optional<std::string>& expected_data) {
    // Held to the end, so that the record read here is still the stored one when it is replaced.
    const auto hold = hold_record(parts.storage_lock, parts.home, messages::kWaitForUpdate);
    if (!hold) {
        return std::unexpected(hold.error());
    }
    auto stored = hold->record.load();
    if (!stored) {
        return std::unexpected(stored.error());
    }
    // The session table stays locked until the new record is in place.
    return with_session(parts.sessions, session_id, [&](const Session& session) -> Status {
        auto next = prepare_restore(*stored, raw, session, expected_data, parts.clock);
        if (!next) {
            return std::unexpected(next.error());
        }
        return hold->record.write(*next);
    });
}

} // namespace

Result<Record> prepare_restore(const Record& stored, const Envelope& raw, const Session& session,
                               const std::optional<std::string>& expected_data, const Clock& clock) {
    const bool expected = stored.envelope ? expected_data && *expected_data == stored.envelope->data
                                          : !expected_data.has_value();
    if (!expected) {
        return fail(messages::kChangedBeforeRestore);
    }
    // The page opened this session on the backup: opening proves that the two belong together.
    if (auto opened = session.open(raw); !opened) {
        return std::unexpected(opened.error());
    }
    Record next;
    next.archives = stored.archives.is_array() ? stored.archives : Json::array();
    // A vault already kept byte for byte as a copy needs no second one.
    if (stored.envelope && !credentials::holds_copy(session, next.archives, *stored.envelope)) {
        if (!credentials::make_room(next.archives, 1)) {
            return fail(messages::kTenReserveCopies);
        }
        auto now = timestamps::now(clock);
        if (!now) {
            return std::unexpected(now.error());
        }
        Json copy = Json::object();
        copy["createdAt"] = *now;
        copy["envelope"] = stored.envelope->to_value();
        copy["reason"] = "backup-restore";
        next.archives.push_back(std::move(copy));
    }
    next.envelope = raw;
    // Whatever the folder last synchronised belongs to the replaced vault; synchronisation waits until
    // the user connects a folder again.
    next.meta = Json::object();
    next.meta["drivePaused"] = true;
    next.meta["enabled"] = false;
    return next;
}

Status restore_backup(const Parts& parts, std::string session_id, Envelope raw,
                      std::optional<std::string> expected_data) {
    return await_blocking(parts.runtime, messages::kRestoreFailed,
                          [&] { return restore_work(parts, session_id, raw, expected_data); });
}

} // namespace vesmar_app::transfers
