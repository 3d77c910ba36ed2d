#pragma once
// The ZIP container of a workbook, built wholly in memory: libzip writes the archive through a source
// of ours into a wiping buffer, so the readable workbook exists nowhere but in that buffer until the
// save dialog puts it where the user chose. Nothing goes through a temporary file.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/messages/message.h"

#include <span>
#include <string_view>

namespace vesmar_app::excel {

struct ArchiveEntry {
    std::string_view name;
    std::string_view content;
};

// The archive of `entries`, each deflated, in the order given. Fails with "Het Excel-bestand kon niet
// worden gemaakt.".
vesmar_core::Result<vesmar_core::SecretBytes> write_archive(std::span<const ArchiveEntry> entries);

} // namespace vesmar_app::excel
