#include "app/src/images/jpeg_encoder.h"

#include "app/src/images/jpeg_library.h"

namespace vesmar_app::images {

std::expected<vesmar_core::SecretBytes, EncodeFailure> encode_jpeg(const Picture& picture, int quality,
                                                                   std::size_t max_bytes) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() != std::size_t{picture.width} * picture.height * kChannels) {
        return std::unexpected(EncodeFailure::failed);
    }
    // One byte more than allowed: libjpeg reports a full buffer as soon as its last byte is written,
    // so a file of exactly `max_bytes` must leave one free.
    vesmar_core::SecretBytes out(max_bytes + 1);
    std::size_t written = 0;
    switch (vesmar_jpeg_encode(picture.pixels.data(), picture.width, picture.height, quality, out.data(),
                               out.size(), &written)) {
    case 0:
        break;
    case 1:
        return std::unexpected(EncodeFailure::too_large);
    default:
        return std::unexpected(EncodeFailure::failed);
    }
    if (written > max_bytes) {
        return std::unexpected(EncodeFailure::too_large);
    }
    out.truncate(written);
    return out;
}

} // namespace vesmar_app::images
