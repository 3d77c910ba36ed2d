#include "app/src/excel/escape.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vesmar_app::excel {
namespace {

using vesmar_core::SecureString;

constexpr char kHex[] = "0123456789ABCDEF";

// "_x" and four hexadecimal digits: whatever follows, the next character or an escape of ours may
// close it into something a reader decodes, so the underscore itself is escaped.
bool escape_lead(std::string_view text, std::size_t at);

void append_escape(SecureString& out, std::uint32_t unit) {
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(unit >> shift) & 0xF];
    }
    out += '_';
}

std::optional<std::uint32_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

// The UTF-16 unit of an escape starting at `at`, when seven characters of the form `_xHHHH_` stand there.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') {
        return std::nullopt;
    }
    std::uint32_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const auto digit = hex_digit(text[i]);
        if (!digit) {
            return std::nullopt;
        }
        unit = unit << 4 | *digit;
    }
    return unit;
}

bool escape_lead(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '_' || text[at + 1] != 'x') {
        return false;
    }
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!hex_digit(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

SecureString escape_text(std::string_view text) {
    SecureString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Tab and line feed survive XML as they are; every other control character does not.
        if (byte < 0x20 && byte != '\t' && byte != '\n') {
            append_escape(out, byte);
        } else if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            // U+FFFE and U+FFFF are no XML characters either.
            append_escape(out, 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1U));
            i += 2;
        } else if (byte == '_' && escape_lead(text, i)) {
            append_escape(out, '_');
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

SecureString unescape_text(std::string_view text) {
    SecureString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Everything up to the next underscore goes over whole: texts of megabytes hold few escapes.
        const std::size_t underscore = std::min(text.find('_', i), text.size());
        out.append(text.data() + i, underscore - i);
        i = underscore;
        if (i == text.size()) {
            break;
        }
        const auto unit = escape_at(text, i);
        if (!unit) {
            out += text[i++];
            continue;
        }
        if (*unit >= 0xD800 && *unit < 0xDC00) {
            const auto low = escape_at(text, i + 7);
            if (low && *low >= 0xDC00 && *low < 0xE000) {
                append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                i += 14;
                continue;
            }
        }
        if (*unit >= 0xD800 && *unit < 0xE000) {
            out.append(text.substr(i, 7));
        } else {
            append_utf8(out, *unit);
        }
        i += 7;
    }
    return out;
}

void append_xml_text(SecureString& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

} // namespace vesmar_app::excel
