#pragma once
// Lengths of user text are counted in UTF-16 code units, as the page counts them: a character from
// U+10000 upwards counts 2, every other character 1.

#include "vesmar-core/src/formats/byte_scan.h"

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace vesmar_core {

// On valid UTF-8: continuation bytes count 0, lead bytes of 1 to 3 byte sequences 1, of 4 byte ones 2.
constexpr std::size_t utf16_units(std::string_view utf8) noexcept {
    std::size_t units = 0;
    if (!std::is_constant_evaluated()) {
        // Notes run to megabytes, mostly ASCII: one unit a byte.
        units = byte_scan::ascii_prefix(utf8);
        utf8.remove_prefix(units);
    }
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        units += b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xF0 ? 1 : 2;
    }
    return units;
}

} // namespace vesmar_core
