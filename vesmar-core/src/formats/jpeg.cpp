#include "vesmar-core/src/formats/jpeg.h"

#include <cstddef>

namespace vesmar_core {
namespace {

std::uint16_t big_endian_16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

} // namespace

// Walks the marker segments from the start of the file. Every index is checked against the size before
// it is read, since the bytes come from a decrypted item and may be anything.
std::optional<std::pair<std::uint16_t, std::uint16_t>> jpeg_dimensions(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 6 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) {
        return std::nullopt;
    }
    std::size_t p = 2;
    for (;;) {
        if (b[p] != 0xFF) {
            return std::nullopt;
        }
        std::size_t m = p;
        while (m < n && b[m] == 0xFF) {
            ++m; // fill bytes before a marker
        }
        if (m == n) {
            return std::nullopt;
        }
        const std::uint8_t marker = b[m];
        if (marker == 0x00 || marker == 0xD9 || marker == 0xDA) {
            return std::nullopt; // a stuffed byte, the end of the image or the first scan: no frame before it
        }
        std::size_t next = 0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            next = m + 1;
        } else {
            if (m + 2 >= n) {
                return std::nullopt;
            }
            const std::size_t length = big_endian_16(b, m + 1);
            if (length < 2 || m + 1 + length > n) {
                return std::nullopt;
            }
            if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
                if (length < 8) {
                    return std::nullopt;
                }
                return std::pair{big_endian_16(b, m + 6), big_endian_16(b, m + 4)};
            }
            next = m + 1 + length;
        }
        if (next + 4 > n) {
            return std::nullopt;
        }
        p = next;
    }
}

} // namespace vesmar_core
