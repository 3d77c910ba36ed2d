#pragma once
// The orientation a camera or an editor recorded in a picture's EXIF data: how the stored pixels must be
// turned or mirrored to stand upright. Only the first image directory's Orientation tag is read.

#include <cstdint>
#include <span>

namespace vesmar_app::images {

// The TIFF-structured EXIF block, with or without the "Exif\0\0" that JPEG and WebP files put in
// front of it. Answers 1 to 8; 1 (upright as stored) when there is no usable tag. A block that is
// damaged or lies about its offsets costs the picture its recorded turn, never the picture itself.
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif);

} // namespace vesmar_app::images
