/*
 * Picks the opener for a picture's format and supplies the default RGBA path, in which decoded RGB
 * rows pass through an adapter that adds an opaque alpha byte before the caller's sink sees them.
 */
#include "app/src/images/decoder.h"

#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>

namespace vesmar_app::images {
namespace {

// RGB rows made opaque RGBA rows on their way to the sink.
class Opaque final : public RowSink {
public:
    Opaque(std::uint32_t width, RowSink& sink) : sink_(sink), row_(std::size_t{width} * 4) {}
    void take_row(std::span<const std::uint8_t> row) override {
        const std::size_t pixels = std::min(row.size() / kChannels, row_.size() / 4);
        for (std::size_t x = 0; x < pixels; ++x) {
            std::copy_n(row.data() + x * kChannels, kChannels, row_.data() + x * 4);
            row_.data()[x * 4 + 3] = 0xff;
        }
        // The one buffer is refilled for each row, so the span is good only until the next row
        // arrives.
        sink_.take_row(row_.span());
    }

private:
    RowSink& sink_;
    vesmar_core::SecretBytes row_;
};

} // namespace

bool Decoder::decode_rgba(const Limits& limits, RowSink& sink) {
    Opaque opaque(width(), sink);
    return decode(limits, opaque);
}

std::unique_ptr<Decoder> open_decoder(Format format, std::span<const std::uint8_t> bytes) {
    switch (format) {
    case Format::png:
        return open_png(bytes);
    case Format::jpeg:
        return open_jpeg(bytes);
    case Format::webp:
        return open_webp(bytes);
    }
    // Reached only by a value that is none of the enumerators.
    return nullptr;
}

} // namespace vesmar_app::images
