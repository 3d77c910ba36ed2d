#pragma once
// The items of a workbook chosen for import, turned into new vault items: the workbooks the export
// writes and ones a person made by hand, with headers matched loosely in Dutch and English and every row
// held to the vault core's item rules. Every item gets a new id; the import stores nothing.

#include "app/src/platform/clock.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdint>
#include <span>

namespace vesmar_app::excel {

// The items as a normalised JSON array, or the first refusal: the topmost row at fault, and within it
// the leftmost cell.
vesmar_core::Result<vesmar_core::Json> import_items(std::span<const std::uint8_t> file, const Clock& clock);

} // namespace vesmar_app::excel
