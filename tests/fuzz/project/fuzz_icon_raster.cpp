// The whole normalising road of a downloaded icon: format, header, decoders, the ICO container, scaling
// and the PNG encoder. Whatever it accepts must be a PNG whose larger side is 256 pixels, small enough
// for the page's check.
#include "app/src/icons/raster.h"
#include "vesmar-core/src/formats/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = vesmar_app::service_icons::raster({data, size});
    if (!image) {
        return 0;
    }
    const auto png = vesmar_core::decode(*image);
    if (!png || png->size() > 300'000 || png->size() < 24 || !vesmar_app::service_icons::looks_like_png(*png)) {
        std::abort();
    }
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
               (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
    };
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    if (width == 0 || height == 0 || width > 256 || height > 256 || (width != 256 && height != 256)) {
        std::abort();
    }
    return 0;
}
