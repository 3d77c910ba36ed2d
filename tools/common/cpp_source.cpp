/*
 * Renders bytes as C++ source by appending to a string, one input byte at a time, without
 * locale-dependent formatting.
 */
#include "tools/common/cpp_source.h"

#include <array>

namespace vesmar_tools {

std::string cpp_string_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and its top octal digit
        // would come out wrong.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f && c != '?') {
            // '?' is escaped too, so that no trigraph-like sequence can ever form.
            out += c;
        } else {
            // Three bits per digit, highest first: a newline, 0x0a, becomes \012 and '?', 0x3f,
            // becomes \077.
            out += '\\';
            out += static_cast<char>('0' + ((byte >> 6) & 7));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        }
    }
    out += '"';
    return out;
}

std::string cpp_byte_list(std::span<const std::uint8_t> bytes) {
    constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out;
    // Six characters per byte, as in "0x1f, "; every 20th byte ends in a newline instead of the
    // space.
    out.reserve(bytes.size() * 6 + bytes.size() / 20 + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += "0x";
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        out += ',';
        out += (i % 20 == 19) ? '\n' : ' ';
    }
    return out;
}

} // namespace vesmar_tools
