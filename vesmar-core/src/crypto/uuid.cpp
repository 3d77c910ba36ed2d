/*
 * Takes sixteen bytes from random_bytes, overwrites six bits of them with the version and variant
 * marks, and spells them out in groups of 4, 2, 2, 2 and 6 bytes.
 */
#include "vesmar-core/src/crypto/uuid.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/lower_hex.h"

#include <array>
#include <cstdint>
#include <span>

namespace vesmar_core::crypto {

std::string random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes);
    // Only the top bits change: a byte 6 of 0xFF becomes 0x4F, and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    const std::span<const std::uint8_t> all(bytes);
    lower_hex(text, all.subspan(0, 4));
    text += '-';
    lower_hex(text, all.subspan(4, 2));
    text += '-';
    lower_hex(text, all.subspan(6, 2));
    text += '-';
    lower_hex(text, all.subspan(8, 2));
    text += '-';
    lower_hex(text, all.subspan(10, 6));
    return text;
}

} // namespace vesmar_core::crypto
