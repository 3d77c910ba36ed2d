/*
 * Decodes one UTF-8 sequence at a time under strict checks, and uses that to replace bad bytes in
 * a longer text.
 */
#include "app/src/drive/utf8.h"

namespace vesmar_app::drive::utf8 {

// The lead byte is read before any length check, so `at` must be below text.size().
std::optional<CodePoint> decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size()) {
        return std::nullopt;
    }
    // The mask strips the length bits from the lead: 0xE2 with length 3 keeps 0x2, and 0x82 0xAC
    // then make it 0x20AC.
    std::uint32_t value = length == 1 ? lead : lead & (0xFFU >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3FU);
    }
    // The least value each length may carry: 0xC0 0x80 decodes to 0, below 0x80, so this overlong
    // form is refused.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if ((length > 1 && value < kLeast[length]) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{.value = value, .length = length};
}

std::string repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto point = decode(bytes, i)) {
            out.append(bytes.substr(i, point->length));
            i += point->length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid sequence right after a broken lead is still
            // found.
            ++i;
        }
    }
    return out;
}

} // namespace vesmar_app::drive::utf8
