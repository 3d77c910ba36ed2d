/*
 * Draws random UUIDs and recognises their accepted spellings. Recognition goes by length first,
 * and the longer forms are stripped down to the one grouped check; version and variant digits are
 * not examined.
 */
#include "app/src/uuid.h"

#include "vesmar-core/src/crypto.h"
#include "vesmar-core/src/lower_hex.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace vesmar_app {
namespace {

bool is_hex(char c) {
    // The cast matters: a negative char passed to isxdigit is undefined behaviour.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_grouped(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at these offsets.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !is_hex(text[i])) {
            return false;
        }
    }
    return true;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    vesmar_core::crypto::random_bytes(bytes);
    // The high half becomes the version digit 4: 0xB7 turns into 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the variant 10, so 0xE9 turns into 0xA9 and this group starts with
    // 8, 9, a or b.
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

bool is_uuid_text(std::string_view text) {
    switch (text.size()) {
    case 32:
        for (char c : text) {
            if (!is_hex(c)) {
                return false;
            }
        }
        return true;
    case 36:
        return is_grouped(text);
    case 38:
        return text.front() == '{' && text.back() == '}' && is_grouped(text.substr(1, 36));
    case 45:
        // The prefix has 9 characters, leaving 36 for the grouped form.
        return iequals(text.substr(0, 9), "urn:uuid:") && is_grouped(text.substr(9));
    default:
        return false;
    }
}

} // namespace vesmar_app
