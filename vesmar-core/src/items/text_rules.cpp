/*
 * Tests UTF-8 text for three shapes: a UUID, a date-time with offset, and text of nothing but
 * white space. The UUID test picks a layout by length and hands the 36-character core to one
 * shared check. The date-time test reads digits at fixed places, walks the optional fraction and
 * the offset, and only then weighs the numbers against the calendar. The white-space test steps
 * through the text one decoded character at a time. Nothing is kept between calls, so a verdict
 * depends on the arguments alone.
 */
#include "vesmar-core/src/items/text_rules.h"

#include <cstddef>
#include <optional>

namespace vesmar_core {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view text) {
    for (char c : text) {
        if (!is_hex(c)) {
            return false;
        }
    }
    return true;
}

// 8-4-4-4-12 with hyphens.
bool is_grouped_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        // The four hyphen places accept only a hyphen and the other 32 only a hex digit, so a
        // misplaced hyphen fails at either kind of place.
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) {
            return false;
        }
    }
    return true;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is lowered, so a prefix holding a capital letter would never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        if (ascii_lower(text[i]) != lower_prefix[i]) {
            return false;
        }
    }
    return true;
}

// The value of `count` decimal digits at `at`, or nothing when one of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // This bounds check lets callers ask for digits past the end of a short text and get nothing
    // back.
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, as it indexes the table; callers check it first.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

struct DateTime {
    int year, month, day, hour, minute, second;
    int offset_minutes; // local time minus UTC
};

// A leap second is the 61st second of 23:59 UTC on the last day of a month. An offset is less than a
// day, so that minute falls on the local date itself or, one minute before local midnight, on the day
// before it, when the local date is the first of a month.
bool is_leap_second_place(const DateTime& t) {
    // With local 00:59 and offset +01:00 this is 59 - 60 = -1, the last UTC minute of the previous
    // day. With 18:59 and -05:00 it is 1139 + 300 = 1439, which is 23:59 UTC on the same date.
    const int utc_minutes = t.hour * 60 + t.minute - t.offset_minutes;
    if (utc_minutes == 23 * 60 + 59) {
        return t.day == days_in_month(t.year, t.month);
    }
    return utc_minutes == -1 && t.day == 1;
}

} // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    // `at` must be below `text.size()`, since the lead byte is read before any length check.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // The sequence length, the payload bits of the lead byte and the smallest value that needs that length
    // (anything below is an overlong form).
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation
    // bytes, so all of them fall through to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // The bytes left are counted by subtraction, so the loop below cannot read past the view.
    if (text.size() - at < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    // Catches what the lead byte alone cannot: E0 80 80 is overlong, ED A0 80 gives the surrogate
    // 0xD800, and F4 90 80 80 gives 0x110000.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return value;
}

bool is_uuid_text(std::string_view text) {
    switch (text.size()) {
    case 32:
        return all_hex(text);
    case 36:
        return is_grouped_uuid(text);
    case 38:
        return text.front() == '{' && text.back() == '}' && is_grouped_uuid(text.substr(1, 36));
    case 45:
        // The prefix is 9 characters, so exactly 36 remain for the grouped form.
        return starts_with_ignoring_case(text, "urn:uuid:") && is_grouped_uuid(text.substr(9));
    default:
        return false;
    }
}

bool is_date_time(std::string_view text) {
    // YYYY-MM-DD?hh:mm:ss is fixed in place; only the fraction varies in length.
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The digit tests come first: a value for `second` proves at least 19 characters, so the
    // separators can then be indexed.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        static_cast<unsigned char>(text[10]) >= 0x80 || text[13] != ':' || text[16] != ':') {
        return false;
    }
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == first) {
            return false;
        }
    }
    // Text that ends before its offset is refused here, which also guards the read of `text[at]`
    // below.
    if (at >= text.size()) {
        return false;
    }
    int offset_minutes = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const auto offset_hour = digits(text, at + 1, 2);
        const auto offset_minute = digits(text, at + 4, 2);
        // A value for `offset_minute` proves that the colon's place exists, so it has to be tested
        // before `text[at + 3]`.
        if (!offset_hour || !offset_minute || text[at + 3] != ':' || *offset_hour > 23 ||
            *offset_minute > 59) {
            return false;
        }
        // The sign covers hours and minutes together: -05:30 becomes -330.
        offset_minutes = (*offset_hour * 60 + *offset_minute) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return false;
    }
    if (at != text.size()) {
        return false;
    }
    // The month range is tested before `days_in_month` uses it. Second 60 passes here and is
    // settled by the leap-second test.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return false;
    }
    const DateTime t{*year, *month, *day, *hour, *minute, *second, offset_minutes};
    return t.second < 60 || is_leap_second_place(t);
}

bool is_white_space(char32_t c) {
    // The zero-width space 0x200B lies just past the range 0x2000 to 0x200A and does not count.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_white_space_only(std::string_view utf8) {
    // A successful decode moves `at` by at least one byte, so the loop ends; an invalid sequence
    // returns at once.
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = next_code_point(utf8, at);
        if (!c || !is_white_space(*c)) {
            return false;
        }
    }
    return true;
}

} // namespace vesmar_core
