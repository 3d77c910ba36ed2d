#pragma once
// What an exported item shows in each column: its extra fields as compact JSON, "Ja" or "Nee" for the
// favourite mark, "login" for an item without a type, its own texts and its type's field values as
// stored; the empty text leaves the cell blank.

#include "vesmar-core/src/formats/json.h"

#include <string_view>

namespace vesmar_app::excel {

// Fails with "Extra velden konden niet worden geëxporteerd." when an extra field cannot be written as
// JSON text.
vesmar_core::Result<vesmar_core::SecureString> cell_text(const vesmar_core::Json& item,
                                                         std::string_view column_key);

} // namespace vesmar_app::excel
