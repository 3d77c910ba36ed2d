#include "app/src/drive/drive.h"

#include "app/src/desktop/desktop.h"
#include "app/src/dispatcher/app.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

void check_picker_background(App& app) {
    if (app.drive_access.picking.load() && !app.platform.window.own_window_active()) {
        desktop::blurred(app);
    }
}

Result<LockedRecord> lock_and_load(const App& app) {
    auto lock = local_lock(app);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    auto stored = load_private_record(app);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    return LockedRecord{.lock = std::move(*lock), .stored = std::move(*stored)};
}

vesmar_core::Status still_unlocked(App& app, std::string_view session_id, std::uint64_t epoch) {
    return with_session(app.sessions, session_id, [&](const vesmar_core::Session&) -> vesmar_core::Status {
        if (app.sessions.lock_epoch.load() != epoch) {
            return fail(texts::kLockedWhileSyncing);
        }
        return {};
    });
}

} // namespace vesmar_app::drive
