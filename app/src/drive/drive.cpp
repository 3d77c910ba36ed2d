#include "app/src/drive/drive.h"

#include "app/src/app.h"
#include "app/src/desktop.h"
#include "app/src/drive/texts.h"
#include "app/src/messages.h"
#include "app/src/record.h"
#include "app/src/sessions.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

void check_picker_background(App& app) {
    if (app.drive_access.picking.load() && !app.platform.window.own_window_active()) {
        desktop::blurred(app);
    }
}

std::optional<Poisonable<StorageWork>::Guard> take_storage_lock(DriveAccess& access) {
    auto guard = access.storage_lock.lock();
    if (guard.poisoned()) {
        return std::nullopt;
    }
    return guard;
}

vesmar_core::Status still_unlocked(App& app, std::string_view session_id, std::uint64_t epoch) {
    return with_session(app.sessions, session_id, [&](const vesmar_core::Session&) -> vesmar_core::Status {
        if (app.sessions.lock_epoch.load() != epoch) {
            return fail(texts::kLockedWhileSyncing);
        }
        return {};
    });
}

Result<RecordHold> hold_record(App& app, std::string_view poisoned) {
    auto storage = take_storage_lock(app.drive_access);
    if (!storage) {
        return fail(poisoned);
    }
    auto record_lock = local_lock(app);
    if (!record_lock) {
        return std::unexpected(record_lock.error());
    }
    return RecordHold{.storage = std::move(*storage), .record_lock = std::move(*record_lock)};
}

Result<platform::LockFile> local_lock(const App& app) {
    auto path = private_record_path(app);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto file = platform::LockFile::open(lock_path(*path));
    if (!file) {
        return fail(messages::kLocalStorageUnavailable);
    }
    if (!file->lock()) {
        return fail(messages::kLocalStorageInUse);
    }
    return std::move(*file);
}

} // namespace vesmar_app::drive
