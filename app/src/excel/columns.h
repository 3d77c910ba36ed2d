#pragma once
// The columns a workbook carries, shared by export and import so that an exported workbook reads back
// column for column: the nine core columns, one column for every field key of any item type, and twenty
// columns of extra fields.

#include "vesmar-core/src/formats/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_app::excel {

struct Column {
    std::string key;    // the item key or field key the column carries, or "extra:<n>"
    std::string header; // the text of the column's cell in the first row
};

inline constexpr std::size_t kExtraColumns = 20;

// The most a cell may hold, in UTF-16 units: the format counts characters that way, and no spreadsheet
// program writes a longer cell text.
inline constexpr std::size_t kMaxCellUnits = 32'767;

// 70 columns, always the same, built afresh on every call.
std::vector<Column> columns();

// The item-type table: each of the thirteen types mapped to its field keys and their greatest lengths.
// Read from the very text the vault core validates items with.
vesmar_core::Json definitions();

// n for a column key "extra:<n>" (decimal digits only), else nothing.
std::optional<std::size_t> extra_position(std::string_view key);

} // namespace vesmar_app::excel
