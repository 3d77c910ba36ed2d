#include "app/src/images/decoder.h"

namespace vesmar_app::images {

std::unique_ptr<Decoder> open_decoder(Format format, std::span<const std::uint8_t> bytes) {
    switch (format) {
    case Format::png:
        return open_png(bytes);
    case Format::jpeg:
        return open_jpeg(bytes);
    case Format::webp:
        return open_webp(bytes);
    }
    return nullptr;
}

} // namespace vesmar_app::images
