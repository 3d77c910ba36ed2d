#pragma once
// Texts inside a workbook's XML. XML cannot carry most control characters, and every XML reader turns
// a carriage return into a line feed, so such characters travel as `_xHHHH_` (their UTF-16 unit in
// hexadecimal). An underscore followed by "x" and four hexadecimal digits is itself written as
// `_x005F_`, so that reading every `_xHHHH_` back gives the text exactly as it was.

#include "vesmar-core/src/crypto/secret.h"

#include <cstdint>
#include <string_view>

namespace vesmar_app::excel {

// `text` (valid UTF-8) with the characters XML cannot keep, and every underscore that would start an
// escape, written as escapes. The result still needs XML's own escaping of "&" and "<".
vesmar_core::SecureString escape_text(std::string_view text);

// Every `_xHHHH_` (hexadecimal digits in either case) decoded; a surrogate pair written as two escapes
// becomes its one character. An escape that names a lone surrogate stays as written.
vesmar_core::SecureString unescape_text(std::string_view text);

// Appends the UTF-8 form of a code point.
template <class Text> void append_utf8(Text& out, std::uint32_t code) {
    const auto put = [&out](std::uint32_t byte) {
        out += static_cast<char>(static_cast<unsigned char>(byte));
    };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | code >> 6);
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3F));
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

// Appends `text` with "&", "<" and ">" escaped, for XML character data and attribute values in quotes.
void append_xml_text(vesmar_core::SecureString& out, std::string_view text);

} // namespace vesmar_app::excel
