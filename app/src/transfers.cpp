#include "app/src/transfers.h"

#include "app/src/messages.h"

// Backups and spreadsheets are not offered yet: each command ends as its work would end without a
// result, before any dialog opens or any file is touched.

namespace vesmar_app::transfers {

vesmar_core::Result<vesmar_core::Json> export_file(App&, std::string, std::string,
                                                   std::optional<std::uint64_t>,
                                                   std::optional<vesmar_core::SecretText>) {
    return vesmar_core::fail(messages::kExportFailed);
}

vesmar_core::Result<vesmar_core::Json> import_file(App&, std::string, std::optional<std::string>) {
    return vesmar_core::fail(messages::kImportFailed);
}

vesmar_core::Status restore_backup(App&, std::string, vesmar_core::Envelope, std::optional<std::string>) {
    return vesmar_core::fail(messages::kRestoreFailed);
}

} // namespace vesmar_app::transfers
