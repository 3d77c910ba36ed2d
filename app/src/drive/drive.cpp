/*
 * Confirms at the end of longer work that the session is still open and the lock epoch still has
 * the value read at the start, which also catches a lock followed by a reopening.
 */
#include "app/src/drive/drive.h"

#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

vesmar_core::Status still_unlocked(Sessions& sessions, std::string_view session_id, std::uint64_t epoch) {
    return with_session(sessions, session_id, [&](const vesmar_core::Session&) -> vesmar_core::Status {
        if (sessions.lock_epoch.load() != epoch) {
            return fail(texts::kLockedWhileSyncing);
        }
        return {};
    });
}

} // namespace vesmar_app::drive
