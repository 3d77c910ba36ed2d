/*
 * Draws 16 random bytes, overwrites the six bits that mark version and variant, and writes the
 * rest as hexadecimal groups of 8, 4, 4, 4 and 12 digits.
 */
#include "app/src/runtime/uuid.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <cstdint>

namespace vesmar_app {

std::string random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    vesmar_core::crypto::random_bytes(bytes);
    // The high half becomes 4 and the low half stays random: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so this group starts with 8, 9, a or b: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    const std::span<const std::uint8_t> all(bytes);
    vesmar_core::lower_hex(text, all.subspan(0, 4));
    text += '-';
    vesmar_core::lower_hex(text, all.subspan(4, 2));
    text += '-';
    vesmar_core::lower_hex(text, all.subspan(6, 2));
    text += '-';
    vesmar_core::lower_hex(text, all.subspan(8, 2));
    text += '-';
    vesmar_core::lower_hex(text, all.subspan(10, 6));
    return text;
}

} // namespace vesmar_app
