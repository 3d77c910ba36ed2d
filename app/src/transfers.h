/*
 * Declares the three transfer commands, which report failure through their result. Session ids,
 * passwords and the envelope are taken by value, so each call owns its arguments; the application
 * is only borrowed.
 */
#pragma once
// Backups and spreadsheets: export, import and restore.

#include "vesmar-core/src/envelope.h"
#include "vesmar-core/src/json.h"
#include "vesmar-core/src/message.h"
#include "vesmar-core/src/secret.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesmar_app {
// A forward declaration is enough, since the functions below take the application by reference.
class App;
} // namespace vesmar_app

namespace vesmar_app::transfers {

vesmar_core::Result<vesmar_core::Json> export_file(App& app, std::string session_id, std::string kind,
                                                   std::optional<std::uint64_t> archive_index,
                                                   std::optional<vesmar_core::SecretText> archive_password);
vesmar_core::Result<vesmar_core::Json> import_file(App& app, std::string kind,
                                                   std::optional<std::string> session_id);
// Returns a status alone: success carries no JSON, unlike the two above.
vesmar_core::Status restore_backup(App& app, std::string session_id, vesmar_core::Envelope raw,
                                   std::optional<std::string> expected_data);

} // namespace vesmar_app::transfers
