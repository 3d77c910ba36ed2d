#pragma once
// Reading one picture file in three steps, so that its size can be judged before any pixel memory is
// taken: the header (the dimensions it declares), then the orientation, then the pixels under the limits.
// The decoders read the caller's bytes in place; none keeps a copy, a cache or a temporary file.

#include "app/src/images/format.h"
#include "app/src/images/picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vesmar_app::images {

struct Limits {
    std::uint32_t max_side; // the decoder refuses a wider or taller picture
    std::size_t max_memory; // what the decoder may hold for the pixels and its own working state
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // As the header declares them.
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // The EXIF orientation, 1 to 8 (1 without EXIF data).
    virtual std::uint16_t orientation() = 0;
    // Hands every row to `sink`, top to bottom, in 8-bit RGB without alpha (alpha is dropped, the
    // colours kept as stored; deeper samples scaled to 8 bits). False when the pixel data is damaged
    // or cut short, or the picture is beyond `limits`; the sink may then hold some rows.
    virtual bool decode(const Limits& limits, RowSink& sink) = 0;
    // The same in 8-bit RGBA with the transparency kept (rows of `width` * 4 bytes); a picture without
    // transparency comes out opaque.
    virtual bool decode_rgba(const Limits& limits, RowSink& sink);
};

// Reads the header of `bytes` as `format`, without guessing again; nothing when it is unreadable.
// `bytes` must outlive the decoder.
std::unique_ptr<Decoder> open_decoder(Format format, std::span<const std::uint8_t> bytes);

std::unique_ptr<Decoder> open_png(std::span<const std::uint8_t> bytes);
std::unique_ptr<Decoder> open_jpeg(std::span<const std::uint8_t> bytes);
std::unique_ptr<Decoder> open_webp(std::span<const std::uint8_t> bytes);

} // namespace vesmar_app::images
