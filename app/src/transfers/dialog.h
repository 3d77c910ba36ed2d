#pragma once
// The one place that opens the system's open-file and save-file dialogs for transfers. The caller
// describes the dialog in a small JSON request built in memory (never by the page) and gets a small JSON
// reply; the dialog reads or writes the file itself, and file contents cross only as base64 text.
//
// Request: {"operation": "save" | anything else (read), "kind": "excel" | "image" | anything else
// (a backup), "name": the proposed file name (save), "content": base64 of the bytes (save)}.
// Reply: {"cancelled": true}, {"saved": true} or {"content": base64 of the file's bytes}.

#include "app/src/platform/file_dialogs.h"
#include "app/src/platform/file_system.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <string_view>

namespace vesmar_app::transfers {

// The most a saved or a read file may hold.
inline constexpr std::size_t kMaxDialogFileBytes = 32'000'000;

// A reply of one key whose value is true: {"cancelled": true}, {"saved": true}.
vesmar_core::Json flag_reply(std::string_view key);

// The one file-type filter of a dialog for `kind`.
platform::FileFilter dialog_filter(std::string_view kind);

// Blocks until the user answered and the file work is done; never call it on the main thread.
vesmar_core::Result<vesmar_core::Json> dialog(platform::FileDialogs& dialogs, platform::FileSystem& files,
                                              const vesmar_core::Json& request);

} // namespace vesmar_app::transfers
