#pragma once
// The ICO container and the device-independent bitmaps inside it, read by our own code: an icon
// directory of entries, each a PNG file or a headerless BMP whose height counts its colour rows and its
// transparency mask together.

#include "app/src/icons/rgba.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace vesmar_app::service_icons {

// The entry that stands for the whole icon: the largest, then the deepest, then the first.
struct IcoEntry {
    std::span<const std::uint8_t> bytes; // inside the file
    bool png = false;
    std::uint32_t width = 0;  // as the entry's own header says
    std::uint32_t height = 0; // of the picture, without the mask
};

// Nothing when the directory or the chosen entry's header is damaged.
std::optional<IcoEntry> ico_entry(std::span<const std::uint8_t> file);

// The pixels of a BMP entry (1, 4, 8, 24 or 32 bits a pixel, uncompressed), or nothing; nothing too for
// an entry wider or taller than `max_side`.
std::optional<Rgba> decode_bmp_entry(const IcoEntry& entry, std::uint32_t max_side);

} // namespace vesmar_app::service_icons
