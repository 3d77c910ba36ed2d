#pragma once
// One sheet row of an import turned into a new item: the row's cells read left to right under their
// header's column key, the item held to its type's fields and to the vault core's item rules.

#include "app/src/excel/reader.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::excel {

struct RowRules {
    const std::vector<std::optional<std::string>>& keys; // column key per column from 1, or none
    const vesmar_core::Json& definitions;                // the item-type table
    std::string_view stamp;                              // the import's time stamp
};

// The normalised item of sheet row `row`, nothing for a row whose cells are all empty, or the row's
// refusal with its row number in it.
vesmar_core::Result<std::optional<vesmar_core::Json>> row_item(const Sheet& sheet, std::uint32_t row,
                                                               const RowRules& rules);

// `pattern` with its "{}" replaced by `value`.
std::string with_value(std::string_view pattern, std::string_view value);

} // namespace vesmar_app::excel
