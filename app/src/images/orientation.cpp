#include "app/src/images/orientation.h"

#include <algorithm>

namespace vesmar_app::images {

bool swaps_sides(std::uint16_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

Picture orient(Picture picture, std::uint16_t orientation) {
    if (orientation < 2 || orientation > 8) {
        return picture;
    }
    const std::size_t w = picture.width;
    const std::size_t h = picture.height;
    const bool swap = swaps_sides(orientation);
    Picture upright =
        swap ? Picture::blank(picture.height, picture.width) : Picture::blank(picture.width, picture.height);
    const std::size_t out_w = upright.width;
    const std::uint8_t* from = picture.pixels.data();
    std::uint8_t* to = upright.pixels.data();
    // For every upright position, the stored position it comes from.
    for (std::size_t y = 0; y < upright.height; ++y) {
        for (std::size_t x = 0; x < out_w; ++x) {
            std::size_t sx = x;
            std::size_t sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break; // mirrored left to right
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break; // turned half
            case 4:
                sy = h - 1 - y;
                break; // mirrored top to bottom
            case 5:
                sx = y;
                sy = x;
                break; // mirrored along the main diagonal
            case 6:
                sx = y;
                sy = h - 1 - x;
                break; // turned a quarter clockwise
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break; // mirrored along the other diagonal
            case 8:
                sx = w - 1 - y;
                sy = x;
                break; // turned a quarter anticlockwise
            default:
                break;
            }
            std::copy_n(from + (sy * w + sx) * kChannels, kChannels, to + (y * out_w + x) * kChannels);
        }
    }
    return upright;
}

} // namespace vesmar_app::images
