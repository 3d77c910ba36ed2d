#pragma once
// The small text rules of the item model. Each is a pure test on UTF-8 text that reads nothing past the
// view it is given, valid UTF-8 or not.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesmar_core {

// 32 hexadecimal digits of either letter case, bare (32 characters), grouped 8-4-4-4-12 with hyphens
// (36), grouped in braces (38) or grouped behind "urn:uuid:" in any letter case (45). Any version and
// variant, the nil UUID included: items made by other editions keep whatever id they were given.
bool is_uuid_text(std::string_view text);

// A complete RFC 3339 date-time with its offset: YYYY-MM-DD, any one ASCII separator, hh:mm:ss, an
// optional "." with one or more digits, then "Z", "z" or +hh:mm / -hh:mm (offset hour 00 to 23). The
// date must exist in the Gregorian calendar; second 60 is a leap second and stands only where one can
// occur, at 23:59 UTC on the last day of a month.
bool is_date_time(std::string_view text);

// Decodes one UTF-8 character at `at` and moves `at` past it; nothing for an invalid or cut-off sequence
// (overlong forms and surrogates included), and then `at` stays where it was.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// True when every character of the text is white space, so the empty text too. Invalid UTF-8 is not
// white space.
bool is_white_space_only(std::string_view utf8);

} // namespace vesmar_core
