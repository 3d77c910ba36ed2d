// The whole road of a chosen picture file: format, header, limits, EXIF orientation, decoding, reduction,
// turning and the JPEG ladder. No file may crash it or read out of bounds, and whatever it accepts must be
// what an item may keep: a JPEG of at most 600,000 bytes whose own header has the answer's size.
#include "app/src/record_images/normalize.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/jpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = vesmar_app::record_images::normalize({data, size});
    if (!image) {
        return 0;
    }
    const auto& text = (*image)["data"].get_ref<const vesmar_core::Json::string_t&>();
    const auto jpeg = vesmar_core::decode_base64_secure({text.data(), text.size()}, 600'000);
    if (!jpeg || (*image)["mime"] != "image/jpeg") {
        std::abort();
    }
    const auto dimensions = vesmar_core::jpeg_dimensions(jpeg->span());
    const std::uint64_t width = (*image)["width"];
    const std::uint64_t height = (*image)["height"];
    if (!dimensions || dimensions->first != width || dimensions->second != height || width == 0 ||
        height == 0 || width > 2560 || height > 2560) {
        std::abort();
    }
    return 0;
}
