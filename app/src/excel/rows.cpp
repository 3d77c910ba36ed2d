/*
 * Builds one item from the cells of a sheet row. row_item starts from an item full of defaults,
 * overwrites them cell by cell in column order as each column's key directs, and gathers the keys
 * it does not handle itself in a separate object. The type is settled only after the last cell, so
 * the gathered fields are held against it then, and validate_entries judges the whole item last.
 * The first check that fails ends the row with a message holding its number.
 */
#include "app/src/excel/rows.h"

#include "app/src/excel/columns.h"
#include "app/src/excel/names.h"
#include "app/src/messages/excel.h"
#include "vesmar-core/src/crypto/uuid.h"
#include "vesmar-core/src/formats/utf16.h"
#include "vesmar-core/src/items/entries.h"

#include <array>

namespace vesmar_app::excel {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecureString;

// Keys whose text goes into the item as it stands. A key that is neither here nor handled by name
// in row_item lands under "fields".
constexpr std::array<std::string_view, 7> kCoreTexts = {"title", "username",  "password", "url",
                                                        "notes", "createdAt", "updatedAt"};

bool is_core_text(std::string_view key) {
    for (const auto core : kCoreTexts) {
        if (core == key) {
            return true;
        }
    }
    return false;
}

// These defaults survive wherever row_item finds no text: without a type the item is a login, and
// an empty date cell leaves the import's stamp in place.
Json new_item(std::string_view stamp) {
    Json item = Json::object();
    item["id"] = vesmar_core::crypto::random_uuid();
    item["type"] = "login";
    for (const auto key : {"title", "username", "password", "url", "notes"}) {
        item[key] = "";
    }
    item["favorite"] = false;
    item["createdAt"] = stamp;
    item["updatedAt"] = stamp;
    return item;
}

} // namespace

std::string with_value(std::string_view pattern, std::string_view value) {
    std::string text(pattern);
    // Only the first "{}" is replaced, and a pattern without one comes back unchanged: "row {}"
    // with "12" gives "row 12".
    if (const auto at = text.find("{}"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

Result<std::optional<Json>> row_item(const Sheet& sheet, std::uint32_t row, const RowRules& rules) {
    const std::string number = std::to_string(row);
    const auto refuse = [&](std::string_view pattern) { return fail(with_value(pattern, number)); };
    // Cells are ordered by row, then column, and columns count from 1, so row 5 runs from {5, 0}
    // up to but not including {6, 0}.
    const auto first = sheet.cells.lower_bound({row, 0});
    const auto last = sheet.cells.lower_bound({row + 1, 0});
    bool any = false;
    for (auto cell = first; cell != last; ++cell) {
        // A cell of another kind than Text counts as content even when its text is empty, so an
        // error cell cannot pass as part of a blank row.
        any = any || !sheet.text(cell->second).empty() || cell->second.kind != CellKind::Text;
    }
    if (!any) {
        return std::optional<Json>();
    }

    Json item = new_item(rules.stamp);
    Json fields = Json::object();
    for (auto at = first; at != last; ++at) {
        const auto column = at->first.second;
        const Cell& cell = at->second;
        const std::string_view text = sheet.text(cell);
        // Tested before the key is looked up, so an error refuses the row even in a column without
        // a header.
        if (cell.kind == CellKind::Error) {
            return refuse(messages::kErrorCell);
        }
        // Column 1 is keys[0]. With three keys, column 4 has none and is treated like a column
        // under an empty header.
        const auto& key = column <= rules.keys.size() ? rules.keys[column - 1] : std::nullopt;
        if (!key) {
            if (!text.empty()) {
                return refuse(messages::kUnderEmptyHeader);
            }
            continue;
        }
        if (text.empty()) {
            continue;
        }
        if (extra_position(*key)) {
            if (!item.contains("extraFields")) {
                item["extraFields"] = Json::array();
            }
            // A JSON tree takes up to sixteen times the bytes of its text, and a row may hold twenty of
            // them. A text longer than any cell a spreadsheet program writes, or the export, is not
            // parsed: the null in its place fails the item rules once the rest of the row has had its
            // checks.
            if (vesmar_core::utf16_units(text) > kMaxCellUnits) {
                item["extraFields"].push_back(nullptr);
                continue;
            }
            auto extra = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::KeepLast);
            if (!extra) {
                return refuse(messages::kBadExtraField);
            }
            item["extraFields"].push_back(std::move(*extra));
        } else if (*key == "favorite") {
            const std::string mark = normal(text);
            // Any other mark means false; it does not refuse the row.
            item["favorite"] = mark == "1" || mark == "ja" || mark == "yes" || mark == "true";
        } else if (*key == "type") {
            item["type"] = kind(text);
        } else if (is_core_text(*key)) {
            item[SecureString(*key)] = SecureString(text);
        } else {
            fields[SecureString(*key)] = SecureString(text);
        }
    }

    // Waits until all cells are read, because the type column may stand to the right of the fields
    // that depend on it.
    const auto& type = item["type"].get_ref<const SecureString&>();
    const auto definition = rules.definitions.find(type);
    if (definition == rules.definitions.end()) {
        return refuse(messages::kUnknownType);
    }
    for (const auto& [field, value] : fields.items()) {
        if (!definition->contains(field)) {
            return refuse(messages::kFieldNotOfType);
        }
    }
    item["fields"] = std::move(fields);
    auto valid = vesmar_core::validate_entries(Json::array({std::move(item)}));
    if (!valid) {
        return refuse(messages::kInvalidRow);
    }
    return std::optional<Json>(std::move((*valid)[0]));
}

} // namespace vesmar_app::excel
