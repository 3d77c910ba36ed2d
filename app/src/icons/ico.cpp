/*
 * Picks one picture out of an icon file and turns it into RGBA pixels. ico_entry ranks the
 * directory's entries and returns a view into the caller's bytes, with the dimensions that the
 * chosen entry states itself. A PNG entry is only marked as such, for the caller to decode;
 * decode_bmp_entry expands the other kind. Both functions read the bitmap header through
 * bmp_header, so decoding depends on the entry's bytes and not on the stored width and height. The
 * small byte readers check no bounds, so a length test has to come before each use.
 */
#include "app/src/icons/ico.h"

#include <algorithm>
#include <array>

namespace vesmar_app::service_icons {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}
// PNG stores its numbers with the highest byte first, unlike the directory and the bitmaps.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

struct Bmp {
    std::uint32_t width;
    std::uint32_t height; // of the colour rows
    std::uint32_t bits;
    // Zero for 24 and 32 bits, whose pixels hold their colours directly.
    std::size_t palette_entries;
};

std::optional<Bmp> bmp_header(std::span<const std::uint8_t> bytes) {
    // The first field is the header's own length, and the palette starts where it ends. Longer
    // headers pass, but nothing beyond the first 40 bytes is interpreted.
    if (bytes.size() < kInfoHeaderSize || u32(bytes, 0) < kInfoHeaderSize || u32(bytes, 0) > bytes.size()) {
        return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(u32(bytes, 4));
    // Counts colour rows and mask rows together: a picture 32 pixels high says 64 here, so an odd
    // number cannot be right.
    const auto doubled = static_cast<std::int32_t>(u32(bytes, 8));
    const std::uint32_t planes = u16(bytes, 12);
    const std::uint32_t bits = u16(bytes, 14);
    const std::uint32_t compression = u32(bytes, 16);
    const std::uint32_t used = u32(bytes, 32);
    // Rows stored top-down (a negative height) do not occur in icons.
    if (width <= 0 || doubled <= 0 || doubled % 2 != 0 || planes > 1 || compression != 0) {
        return std::nullopt;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return std::nullopt;
    }
    // The most colours an index can name: 4 bits give 16. It is 0 above 8 bits, so a 24-bit or
    // 32-bit header that claims a palette is refused below.
    const std::size_t full = bits <= 8 ? std::size_t{1} << bits : 0;
    if (used > full) {
        return std::nullopt;
    }
    // A count of zero stands for a full palette.
    return Bmp{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(doubled / 2), bits,
               used == 0 ? full : used};
}

// Rows are padded to a multiple of four bytes: 33 pixels at 1 bit take (33 + 31) / 32 * 4 = 8
// bytes.
std::size_t row_bytes(std::uint32_t width, std::uint32_t bits) {
    return (std::size_t{width} * bits + 31) / 32 * 4;
}

} // namespace

std::optional<IcoEntry> ico_entry(std::span<const std::uint8_t> file) {
    if (file.size() < kDirectorySize || u16(file, 0) != 0 || u16(file, 2) != 1) {
        return std::nullopt;
    }
    const std::size_t count = u16(file, 4);
    // Makes every directory read in the loop fall inside the file, and a count above zero means
    // that the loop sets a best entry.
    if (count == 0 || file.size() < kDirectorySize + count * kEntrySize) {
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    std::uint32_t best_bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectorySize + i * kEntrySize;
        // One byte cannot hold 256, so zero stands for it.
        const std::uint64_t width = file[at] == 0 ? 256 : file[at];
        const std::uint64_t height = file[at + 1] == 0 ? 256 : file[at + 1];
        const std::uint32_t bits = u16(file, at + 6);
        // Strict comparisons keep the first of equals. Of 16x16 at 32 bits, 32x32 at 4 bits and
        // 32x32 at 32 bits, the third wins: its area ties with the second and its depth is
        // greater.
        if (!best || width * height > best_area || (width * height == best_area && bits > best_bits)) {
            best = i;
            best_area = width * height;
            best_bits = bits;
        }
    }
    const std::size_t at = kDirectorySize + *best * kEntrySize;
    const std::size_t size = u32(file, at + 8);
    const std::size_t offset = u32(file, at + 12);
    // Subtracting after the first test avoids the sum of offset and size, which could wrap where
    // size_t has 32 bits.
    if (offset > file.size() || size > file.size() - offset) {
        return std::nullopt;
    }
    IcoEntry entry{file.subspan(offset, size)};
    // Eight signature bytes, then a chunk's length and type, put the width at byte 16 and the
    // height at 20, so 24 bytes must be present.
    if (entry.bytes.size() >= 24 &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), entry.bytes.begin())) {
        entry.png = true;
        entry.width = be32(entry.bytes, 16);
        entry.height = be32(entry.bytes, 20);
        return entry;
    }
    const auto header = bmp_header(entry.bytes);
    if (!header) {
        return std::nullopt;
    }
    entry.width = header->width;
    entry.height = header->height;
    return entry;
}

std::optional<Rgba> decode_bmp_entry(const IcoEntry& entry, std::uint32_t max_side) {
    const auto header = bmp_header(entry.bytes);
    // Comes before the size arithmetic and the allocation, so a header cannot ask for a huge
    // picture.
    if (!header || header->width > max_side || header->height > max_side) {
        return std::nullopt;
    }
    const auto bytes = entry.bytes;
    const std::size_t palette_at = u32(bytes, 0);
    const std::size_t palette_size = header->palette_entries * 4;
    const std::size_t pixels_at = palette_at + palette_size;
    const std::size_t stride = row_bytes(header->width, header->bits);
    const std::size_t mask_stride = row_bytes(header->width, 1);
    const std::size_t colour_size = stride * header->height;
    // Covers the palette too, since it lies in front of the pixels, and keeps the subtraction for
    // the mask below from wrapping.
    if (pixels_at > bytes.size() || colour_size > bytes.size() - pixels_at) {
        return std::nullopt;
    }
    // Some writers leave the mask out; the picture is then opaque where its own alpha does not say.
    const std::size_t mask_at = pixels_at + colour_size;
    const bool has_mask = mask_stride * header->height <= bytes.size() - mask_at;

    Rgba picture = Rgba::blank(header->width, header->height);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < header->height; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row.
        const auto row = bytes.subspan(pixels_at + std::size_t{header->height - 1 - y} * stride, stride);
        std::uint8_t* out = picture.pixels.data() + std::size_t{y} * header->width * 4;
        for (std::uint32_t x = 0; x < header->width; ++x) {
            std::uint8_t* pixel = out + std::size_t{x} * 4;
            if (header->bits <= 8) {
                const std::size_t bit = std::size_t{x} * header->bits;
                // Pixels fill a byte from its high bits down. At 4 bits, x = 2 starts at bit 8 and
                // is shifted by 4; x = 3 starts at bit 12 and is shifted by 0.
                const unsigned shift = 8 - header->bits - static_cast<unsigned>(bit % 8);
                const std::size_t index = (unsigned{row[bit / 8]} >> shift) & ((1U << header->bits) - 1);
                // A palette may be shorter than the depth allows; an index past its end would take
                // pixel data for a colour.
                if (index >= header->palette_entries) {
                    return std::nullopt;
                }
                const std::size_t colour = palette_at + index * 4;
                // Stored as blue, green, red; the output wants red first.
                pixel[0] = bytes[colour + 2];
                pixel[1] = bytes[colour + 1];
                pixel[2] = bytes[colour];
                pixel[3] = 0xff;
            } else {
                const std::size_t at = std::size_t{x} * (header->bits / 8);
                pixel[0] = row[at + 2];
                pixel[1] = row[at + 1];
                pixel[2] = row[at];
                pixel[3] = header->bits == 32 ? row[at + 3] : 0xff;
                any_alpha = any_alpha || (header->bits == 32 && row[at + 3] != 0);
            }
        }
    }
    // A 32-bit entry whose alpha is all zero was written for readers that only know the mask.
    const bool use_mask = has_mask && (header->bits != 32 || !any_alpha);
    if (use_mask) {
        for (std::uint32_t y = 0; y < header->height; ++y) {
            const auto row =
                bytes.subspan(mask_at + std::size_t{header->height - 1 - y} * mask_stride, mask_stride);
            std::uint8_t* out = picture.pixels.data() + std::size_t{y} * header->width * 4;
            for (std::uint32_t x = 0; x < header->width; ++x) {
                // A set mask bit means transparent. For x = 10 it is bit 5 of byte 1, counted from
                // the low end.
                const bool clear = ((unsigned{row[x / 8]} >> (7 - x % 8)) & 1U) != 0;
                out[std::size_t{x} * 4 + 3] = clear ? 0 : 0xff;
            }
        }
    } else if (header->bits == 32 && !any_alpha) {
        // With neither alpha nor mask to go by, the picture would be wholly invisible, so it is
        // made opaque.
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4) {
            picture.pixels.data()[i] = 0xff;
        }
    }
    return picture;
}

} // namespace vesmar_app::service_icons
