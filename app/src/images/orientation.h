#pragma once
// The eight EXIF orientations as pixel transforms: the stored picture turned and mirrored so that it
// stands upright, with its sides swapped for the four that turn it a quarter.

#include "app/src/images/picture.h"

#include <cstdint>

namespace vesmar_app::images {

// Orientations 5 to 8 turn the picture a quarter, so its width and height change places.
bool swaps_sides(std::uint16_t orientation);

// The upright picture; orientation 1 (and any value outside 1 to 8) hands the picture back as it is.
Picture orient(Picture picture, std::uint16_t orientation);

} // namespace vesmar_app::images
