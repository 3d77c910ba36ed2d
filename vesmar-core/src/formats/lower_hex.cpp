/*
 * Turns bytes into hexadecimal text by table lookup, so 0xA7 adds "a7" after whatever `out`
 * already held.
 */
#include "vesmar-core/src/formats/lower_hex.h"

namespace vesmar_core {

void lower_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
}

} // namespace vesmar_core
