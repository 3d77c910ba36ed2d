#pragma once
// The readable workbook of a vault's items, for moving them into or out of the vault by hand: the sheet
// "Items" with one row per item under a styled header, and the sheet "Lees mij" telling the reader that
// every secret stands in it as plain text. Built in memory; it has no side effects and keeps nothing.

#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"

namespace vesmar_app::excel {

// The workbook's bytes, or the first failure: the vault core's message for a list it refuses, or one of
// the spreadsheet texts.
vesmar_core::Result<vesmar_core::SecretBytes> export_items(const vesmar_core::Json& items);

} // namespace vesmar_app::excel
