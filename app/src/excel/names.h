#pragma once
// How the import recognises what a person typed: header cells matched loosely in Dutch and English, and
// item types by many of their names. Both compare normalised texts.

#include "app/src/excel/columns.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::excel {

// Letters and numbers only (the Unicode Alphabetic property or a numeric category), each replaced by
// its full lower-case mapping: "E-mail adres", "e_mailAdres" and "EMAILADRES" all give "emailadres".
// Text that is not valid UTF-8 keeps only what decodes.
std::string normal(std::string_view text);

// The column key a header cell names: the alias table first, then the export's columns in their order,
// each by its key and then its header. Nothing when the header names no column.
std::optional<std::string> key(std::string_view header, const std::vector<Column>& list);

// The item type a Type cell names, or the text itself, unchanged, when it names none.
std::string kind(std::string_view text);

} // namespace vesmar_app::excel
