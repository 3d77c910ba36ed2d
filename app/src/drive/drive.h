#pragma once
// Folder synchronisation as the host sees it: the drive access state with its storage lock and
// dialog flag, the open-dialog rule and the folder commands.

#include "app/src/record/hold.h"
#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"

#include <atomic>
#include <optional>
#include <string>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_app::drive {

struct DriveAccess {
    // Held by every folder, import, export, restore, picture and credential operation while it runs, so
    // that they run one after another. First in the lock order. An operation that ended abnormally while
    // holding it leaves it poisoned for the rest of the run.
    StorageLock storage_lock;
    // True while one of the program's native file or folder dialogs is open.
    std::atomic<bool> picking{false};
};

// While a native dialog is open, another program's window in front counts as the window losing focus.
void check_picker_background(App& app);

vesmar_core::Result<vesmar_core::Json> drive_status(const App& app);
vesmar_core::Result<vesmar_core::Json> drive_sync(App& app, std::string session_id, bool can_pull,
                                                  std::optional<std::string> choice);
vesmar_core::Result<vesmar_core::Json> drive_preview(App& app);
vesmar_core::Result<vesmar_core::Json> drive_devices(App& app, std::string session_id);
vesmar_core::Result<vesmar_core::Json> choose_drive_folder(App& app);
vesmar_core::Result<vesmar_core::Json> disconnect_drive_folder(App& app);

} // namespace vesmar_app::drive
