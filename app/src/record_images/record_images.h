#pragma once
// The picture stored inside an item, chosen in a native dialog and normalised (record_images/normalize.h)
// before the page gets it. Nothing is stored here: the page keeps the picture with the item.

#include "app/src/platform/file_dialogs.h"
#include "app/src/platform/file_system.h"
#include "app/src/record/hold.h"
#include "app/src/transfers/open_dialogs.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <string>

namespace vesmar_app {
class Runtime;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::record_images {

// The parts of the host that choosing a picture touches: the open session, the pool it waits on, the
// storage lock that keeps a sync from running beside it, the dialogs with the count that marks one open,
// and the file system the chosen picture is read through.
struct Parts {
    Sessions& sessions;
    Runtime& runtime;
    StorageLock& storage_lock;
    transfers::OpenDialogs& picking;
    platform::FileDialogs& dialogs;
    platform::FileSystem& files;
};

// {"cancelled": true} or {"image": the picture}. Runs on the pool for blocking work.
vesmar_core::Result<vesmar_core::Json> choose_record_image(const Parts& parts, std::string session_id);

} // namespace vesmar_app::record_images
