/*
 * Encodes an RGBA picture in memory with libspng and returns a copy of the finished file, or
 * nothing when a step of the encoder fails.
 */
#include "app/src/icons/png_writer.h"

#include <cstdlib>
#include <memory>
#include <spng.h>

namespace vesmar_app::service_icons {

std::optional<std::vector<std::uint8_t>> encode_png(const Rgba& picture) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx || spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != SPNG_OK) {
        return std::nullopt;
    }
    // Zeroed first, so the fields not set below ask for no interlacing.
    spng_ihdr header{};
    header.width = picture.width;
    header.height = picture.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // The pixel buffer must be exactly width * height * 4 bytes, in the layout that the header
    // describes.
    if (spng_set_ihdr(ctx.get(), &header) != SPNG_OK ||
        spng_encode_image(ctx.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) != SPNG_OK) {
        return std::nullopt;
    }
    std::size_t size = 0;
    int error = 0;
    // The finished buffer belongs to the caller and not to the context, hence its own release with
    // free.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
        static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &error)), std::free);
    if (!buffer || error != 0) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

} // namespace vesmar_app::service_icons
