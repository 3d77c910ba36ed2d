#pragma once
// The page's three commands that move the vault in and out of files chosen by the user: an encrypted
// backup (or one of the local reserve copies) saved as a file, a backup file read back for the page to
// show and confirm, and an unlocked backup put in place of the local vault. Each runs on the pool for
// blocking work, because it waits for a dialog, for locks and for files.
//
// A backup file is one envelope as indented JSON (two spaces, no newline at the end).

#include "app/src/platform/clock.h"
#include "app/src/platform/file_dialogs.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/transfers/open_dialogs.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesmar_app {
class Runtime;
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::transfers {

// The parts of the host that a transfer touches: the open session, the pool it waits on, the storage
// lock that orders it among the other record operations, the dialogs with the count that marks one open,
// and where the vault record lies.
struct Parts {
    Sessions& sessions;
    Runtime& runtime;
    const Clock& clock;
    StorageLock& storage_lock;
    OpenDialogs& picking;
    platform::FileDialogs& dialogs;
    RecordHome home;
};

// {"saved": true}, {"cancelled": true} or {"needsArchivePassword": true}.
vesmar_core::Result<vesmar_core::Json> export_file(const Parts& parts, std::string session_id,
                                                   std::string kind,
                                                   std::optional<std::uint64_t> archive_index,
                                                   std::optional<vesmar_core::SecretText> archive_password);

// {"cancelled": true}, {"envelope": the envelope read} for a backup or {"entries": the items read} for a
// spreadsheet, which needs the open session. Stores nothing.
vesmar_core::Result<vesmar_core::Json> import_file(const Parts& parts, std::string kind,
                                                   std::optional<std::string> session_id);

vesmar_core::Status restore_backup(const Parts& parts, std::string session_id, vesmar_core::Envelope raw,
                                   std::optional<std::string> expected_data);

// The record a restore writes: `raw` in place of the stored envelope, the replaced one kept as a
// reserve copy, and folder synchronisation paused. Writes nothing.
vesmar_core::Result<Record> prepare_restore(const Record& stored, const vesmar_core::Envelope& raw,
                                            const vesmar_core::Session& session,
                                            const std::optional<std::string>& expected_data,
                                            const Clock& clock);

// "Vesmar-<stamp>.xlsx".
std::string spreadsheet_file_name(std::string_view stamp);

// "Vesmar-<stamp>[-reserve-<position from 1>].vesmar.json".
std::string backup_file_name(std::string_view stamp, std::optional<std::uint64_t> archive_index);

} // namespace vesmar_app::transfers
