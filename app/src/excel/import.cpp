/*
 * Turns a workbook file into validated items in stages, each of which stops the import at its
 * first error. The chosen sheet is read, its position and size are checked, and row 1 is
 * translated into column keys. Every later row then goes through row_item with those keys and one
 * shared time stamp. The collected list finally passes the vault core's validation, whose result
 * is returned.
 */
#include "app/src/excel/import.h"

#include "app/src/excel/columns.h"
#include "app/src/excel/names.h"
#include "app/src/excel/preflight.h"
#include "app/src/excel/reader.h"
#include "app/src/excel/rows.h"
#include "app/src/messages/excel.h"
#include "app/src/runtime/timestamps.h"
#include "vesmar-core/src/items/entries.h"
#include "vesmar-core/src/items/text_rules.h"

#include <algorithm>
#include <set>

namespace vesmar_app::excel {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

// Caps how much of an unknown header is quoted in the error message.
constexpr std::size_t kQuotedHeader = 60;

// The first `count` characters of a text (UTF-8 sequences kept whole).
std::string_view first_characters(std::string_view text, std::size_t count) {
    // A character is one lead byte plus the continuation bytes (10xxxxxx) after it. With a count
    // of 1, "éa" gives the two bytes of "é".
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return text.substr(0, at);
}

// The column key of each header cell, from column A on.
Result<std::vector<std::optional<std::string>>> header_keys(const Sheet& sheet) {
    const auto list = columns();
    // Column 1 is stored at index 0. A column with a blank header keeps an empty slot, so later
    // columns stay in place.
    std::vector<std::optional<std::string>> keys(sheet.last_column);
    std::set<std::string> taken;
    for (std::uint32_t column = 1; column <= sheet.last_column; ++column) {
        const auto cell = sheet.cells.find({1, column});
        // White space in the Unicode sense: a header of no-break spaces is as empty as one of spaces.
        if (cell == sheet.cells.end() || vesmar_core::is_white_space_only(sheet.text(cell->second))) {
            continue;
        }
        const std::string_view header = sheet.text(cell->second);
        auto found = key(header, list);
        if (!found) {
            return fail(with_value(messages::kUnknownColumn, first_characters(header, kQuotedHeader)));
        }
        // Compares keys, not the words typed: "Naam" and "Title" both mean title, so together they
        // are refused.
        if (!taken.insert(*found).second) {
            return fail(messages::kDuplicateColumns);
        }
        keys[column - 1] = std::move(found);
    }
    if (!taken.contains("title")) {
        return fail(messages::kNoTitleColumn);
    }
    return keys;
}

// The chosen sheet of the workbook. The inflated parts are let go once it is read: the items are built
// from the sheet alone.
Result<Sheet> chosen_sheet(std::span<const std::uint8_t> file) {
    auto package = inspect(file);
    if (!package) {
        return std::unexpected(package.error());
    }
    auto workbook = open_workbook(*package);
    if (!workbook) {
        return std::unexpected(workbook.error());
    }
    // Checked before the chosen sheet is used, since a workbook without sheets has none to read.
    if (workbook->sheet_count == 0) {
        return fail(messages::kNoSheet);
    }
    return read_sheet(*package, *workbook, workbook->chosen);
}

} // namespace

Result<Json> import_items(std::span<const std::uint8_t> file, const Clock& clock) {
    auto sheet = chosen_sheet(file);
    if (!sheet) {
        return std::unexpected(sheet.error());
    }
    if (sheet->cells.empty()) {
        return fail(messages::kSheetEmpty);
    }
    // The header must stand in row 1, with data from column A. The header row counts towards
    // kMaxRows, and the limits also bound the loops below.
    if (sheet->first_row != 1 || sheet->first_column != 1 || sheet->last_row > kMaxRows ||
        sheet->last_column > kMaxColumns) {
        return fail(messages::kRangeNotAtA1);
    }
    auto keys = header_keys(*sheet);
    if (!keys) {
        return std::unexpected(keys.error());
    }
    const Json table = definitions();
    // Taken once, so all rows of one import share the same stamp.
    const auto stamp = timestamps::now(clock);
    if (!stamp) {
        return std::unexpected(stamp.error());
    }
    const RowRules rules{*keys, table, *stamp};
    Json items = Json::array();
    for (std::uint32_t row = 2; row <= sheet->last_row; ++row) {
        auto item = row_item(*sheet, row, rules);
        if (!item) {
            return std::unexpected(item.error());
        }
        // A row can succeed without giving an item; it is skipped.
        if (*item) {
            items.push_back(std::move(**item));
        }
    }
    // Reached when there is only a header, or when no row gave an item.
    if (items.empty()) {
        return fail(messages::kNoItems);
    }
    return vesmar_core::validate_entries(items);
}

} // namespace vesmar_app::excel
