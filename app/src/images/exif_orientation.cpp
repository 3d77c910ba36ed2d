/*
 * Finds the orientation in an EXIF block by walking its TIFF structure: byte order mark, magic
 * number, offset of the first directory, then that directory's entries. Each step that fails
 * yields an empty optional, which the public function turns into 1, as it does a value out of
 * range.
 */
#include "app/src/images/exif_orientation.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vesmar_app::images {
namespace {

constexpr std::array<std::uint8_t, 6> kExifPrefix{'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntryBytes = 12;

// Reads the block's numbers in its own byte order; every read is checked against the block's end.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Subtracting from the size, once `at` is known to lie within it, avoids the wrap that `at
        // + 2` could have.
        if (at > bytes_.size() || bytes_.size() - at < 2) {
            return std::nullopt;
        }
        const unsigned a = bytes_[at];
        const unsigned b = bytes_[at + 1];
        return static_cast<std::uint16_t>(big_ ? (a << 8) | b : (b << 8) | a);
    }

    std::optional<std::uint32_t> u32(std::size_t at) const {
        const auto first = u16(at);
        const auto second = u16(at + 2);
        if (!first || !second) {
            return std::nullopt;
        }
        // The value 8 is stored as 00 00 00 08 in big-endian order, giving halves 0 and 8, and as
        // 08 00 00 00 in little-endian order, giving 8 and 0; the half that counts as high swaps
        // with the order.
        return big_ ? (std::uint32_t{*first} << 16) | *second : (std::uint32_t{*second} << 16) | *first;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool big_;
};

std::optional<std::uint16_t> read_orientation(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) {
        return std::nullopt;
    }
    bool big_endian = false;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        big_endian = true;
    } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
        return std::nullopt;
    }
    const TiffReader read(tiff, big_endian);
    // An empty optional also compares unequal to 42, so a failed read ends here too.
    if (read.u16(2) != 42) {
        return std::nullopt;
    }
    const auto directory = read.u32(4);
    if (!directory) {
        return std::nullopt;
    }
    const auto count = read.u16(*directory);
    if (!count) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        // Computed in 64 bits: the offset comes from the file and may be near the 32-bit end.
        const std::uint64_t entry = std::uint64_t{*directory} + 2 + i * kEntryBytes;
        // A directory at 8 puts its second entry at 8 + 2 + 12 = 22, so the block must hold at
        // least 34 bytes. Once this holds, the reads inside the entry cannot run past the end.
        if (entry + kEntryBytes > tiff.size()) {
            return std::nullopt;
        }
        const auto at = static_cast<std::size_t>(entry);
        if (read.u16(at) != kOrientationTag) {
            continue;
        }
        // One SHORT, kept in the first two bytes of the entry's value field.
        if (read.u16(at + 2) != kShortType || read.u32(at + 4) != 1) {
            return std::nullopt;
        }
        // The first orientation entry decides; its value is returned as read, and the caller
        // checks the range.
        return read.u16(at + 8);
    }
    return std::nullopt;
}

} // namespace

std::uint16_t exif_orientation(std::span<const std::uint8_t> exif) {
    if (exif.size() >= kExifPrefix.size() &&
        std::equal(kExifPrefix.begin(), kExifPrefix.end(), exif.begin())) {
        exif = exif.subspan(kExifPrefix.size());
    }
    const auto value = read_orientation(exif);
    return value && *value >= 1 && *value <= 8 ? *value : 1;
}

} // namespace vesmar_app::images
