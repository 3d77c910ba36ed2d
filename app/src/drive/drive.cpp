#include "app/src/drive/drive.h"

#include "app/src/app.h"
#include "app/src/desktop.h"
#include "app/src/messages.h"
#include "app/src/record/record.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

void check_picker_background(App& app) {
    if (app.drive_access.picking.load() && !app.platform.window.own_window_active()) {
        desktop::blurred(app);
    }
}

// No folder can be connected yet, so only a pause left in the record is reported.
Result<Json> drive_status(const App& app) {
    auto stored = load_private_record(app);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    Json status = Json::object();
    status["configured"] = false;
    if (stored->record.meta_flag(kDrivePausedFlag)) {
        status["paused"] = true;
        status["label"] = messages::kDrivePaused;
    }
    return status;
}

Result<Json> drive_sync(App&, std::string, bool, std::optional<std::string>) {
    return fail(messages::kDriveSyncFailed);
}

Result<Json> drive_preview(App&) {
    return fail(messages::kDrivePreviewFailed);
}

Result<Json> drive_devices(App&, std::string) {
    return fail(messages::kDriveDevicesFailed);
}

Result<Json> choose_drive_folder(App&) {
    return fail(messages::kDriveConnectFailed);
}

Result<Json> disconnect_drive_folder(App&) {
    return fail(messages::kDriveDisconnectFailed);
}

} // namespace vesmar_app::drive
