#pragma once
// Folder synchronisation as the host sees it: the drive access state with its storage lock and
// dialog flag, and the folder commands.

#include "app/src/drive/id_source.h"
#include "app/src/drive/known_nodes.h"
#include "app/src/drive/quiet_run.h"
#include "app/src/platform/clock.h"
#include "app/src/platform/file_dialogs.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesmar_app {
class Runtime;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::transfers {
class OpenDialogs;
} // namespace vesmar_app::transfers

namespace vesmar_app::drive {

// This device's last presence report: the memo key (folder connection and vault) and when it was written.
using PresenceMemo = std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>>;

struct DriveAccess {
    // Keeps a device that syncs often from rewriting its presence file more than once in 120 seconds.
    // Taken under the storage lock, never with the session table held.
    Poisonable<PresenceMemo> presence_memo;
    // Held by every folder, import, export, restore, picture and credential operation while it runs, so
    // that they run one after another. First in the lock order. An operation that ended abnormally while
    // holding it leaves it poisoned for the rest of the run.
    StorageLock storage_lock;
    // True while one of the program's own dialogs is open. Written by transfers::OpenDialogs alone.
    std::atomic<bool> picking{false};
    // Node ids and this device's identity.
    IdSource ids;
    // The nodes of the connected folder's files as the last scan found them. Taken under the storage
    // lock.
    Poisonable<KnownNodes> known_nodes;
    // The answer of the last sync that found nothing new, while nothing it rested on has changed. Taken
    // under the storage lock.
    Poisonable<std::optional<QuietRun>> quiet_run;
};

// The parts of the host that the folder commands touch: the open session, the pool they run on, the
// drive access state, the dialogs, and where the vault record lies.
struct Parts {
    Sessions& sessions;
    Runtime& runtime;
    const Clock& clock;
    DriveAccess& access;
    // Writes the access state's dialog flag while the folder dialog is open.
    transfers::OpenDialogs& open_dialogs;
    platform::FileDialogs& dialogs;
    RecordHome home;
};

// Runs `work` (answering a Result) under the storage lock; `poisoned` is the answer when an earlier holder
// ended abnormally. A folder too large for memory answers `failure`: the allocation failure is caught
// before it can unwind through the lock's guard, which would leave the lock poisoned for the rest of the
// run and stop sync, backups and credential changes until restart.
template <class Work>
auto under_storage_lock(DriveAccess& access, std::string_view poisoned, std::string_view failure, Work work)
    -> std::invoke_result_t<Work&> {
    auto storage = take_storage_lock(access.storage_lock);
    if (!storage) {
        return vesmar_core::fail(poisoned);
    }
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return vesmar_core::fail(failure);
    }
}

// Whether the session is still open and the vault was not locked since `epoch` was read; the session's
// texts, or "Je kluis is vergrendeld.".
vesmar_core::Status still_unlocked(Sessions& sessions, std::string_view session_id, std::uint64_t epoch);

vesmar_core::Result<vesmar_core::Json> drive_status(const RecordHome& home);
vesmar_core::Result<vesmar_core::Json> drive_sync(const Parts& parts, std::string session_id, bool can_pull,
                                                  std::optional<std::string> choice);
vesmar_core::Result<vesmar_core::Json> drive_preview(const Parts& parts);
vesmar_core::Result<vesmar_core::Json> drive_devices(const Parts& parts, std::string session_id);
vesmar_core::Result<vesmar_core::Json> choose_drive_folder(const Parts& parts);
vesmar_core::Result<vesmar_core::Json> disconnect_drive_folder(const Parts& parts);

} // namespace vesmar_app::drive
