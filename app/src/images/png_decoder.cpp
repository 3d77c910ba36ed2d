// PNG through libspng. The file is read from the caller's bytes in place; spng's own buffers (rows,
// the inflate window, cached chunks) come from an allocator that wipes every block it takes back and
// charges it to the decoder's memory account, so that the caller's memory limit holds for all that spng
// keeps, however the file's chunks add up.
#include "app/src/images/decoder.h"
#include "app/src/images/exif_orientation.h"
#include "app/src/images/memory_account.h"
#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <spng.h>

namespace vesmar_app::images {
namespace {

spng_alloc kChargedAlloc{charged_malloc, charged_realloc, charged_calloc, charged_free};

// The largest chunk spng will take, and the most that ancillary chunks (text, profiles, EXIF) may hold
// together once unpacked: what a file of the largest accepted size can hold. spng wants the second no
// smaller than the first. A decode with a smaller memory limit lowers both to it.
constexpr std::size_t kChunkLimit = 16'000'000;

class PngDecoder final : public Decoder {
public:
    PngDecoder() = default;
    ~PngDecoder() override {
        const Charging charging(account_);
        spng_ctx_free(ctx_);
    }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    bool open(std::span<const std::uint8_t> bytes);

    std::uint32_t width() const override { return header_.width; }
    std::uint32_t height() const override { return header_.height; }

    std::uint16_t orientation() override;
    bool decode(const Limits& limits, RowSink& sink) override {
        return decode_as(limits, sink, SPNG_FMT_RGB8, kChannels);
    }
    bool decode_rgba(const Limits& limits, RowSink& sink) override {
        return decode_as(limits, sink, SPNG_FMT_RGBA8, 4);
    }

private:
    bool decode_as(const Limits& limits, RowSink& sink, int format, std::size_t channels);

    // Before the context, which is made and freed on its account.
    MemoryAccount account_;
    spng_ctx* ctx_ = nullptr;
    spng_ihdr header_{};
};

bool PngDecoder::open(std::span<const std::uint8_t> bytes) {
    const Charging charging(account_);
    ctx_ = spng_ctx_new2(&kChargedAlloc, 0);
    return ctx_ != nullptr && spng_set_chunk_limits(ctx_, kChunkLimit, kChunkLimit) == SPNG_OK &&
           spng_set_png_buffer(ctx_, bytes.data(), bytes.size()) == SPNG_OK &&
           spng_get_ihdr(ctx_, &header_) == SPNG_OK;
}

std::uint16_t PngDecoder::orientation() {
    const Charging charging(account_);
    spng_exif exif{};
    if (spng_get_exif(ctx_, &exif) != SPNG_OK || exif.data == nullptr) {
        return 1;
    }
    return exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
}

bool PngDecoder::decode_as(const Limits& limits, RowSink& sink, int format, std::size_t channels) {
    if (header_.width > limits.max_side || header_.height > limits.max_side) {
        return false;
    }
    const Charging charging(account_);
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx_, format, &size) != SPNG_OK || size > limits.max_memory) {
        return false;
    }
    const std::size_t stride = std::size_t{header_.width} * channels;
    // The passes of an interlaced picture fill rows all over it: it is decoded whole first.
    const bool whole = header_.interlace_method != SPNG_INTERLACE_NONE;
    // What we hold for the pixels counts against the limit with everything spng holds: the chunks read
    // from here on, the inflate state, its rows.
    const std::size_t own = whole ? size : stride;
    if (own > limits.max_memory) {
        return false;
    }
    account_.limit = limits.max_memory - own;
    const std::size_t chunk_limit = std::min(kChunkLimit, limits.max_memory);
    if (spng_set_chunk_limits(ctx_, chunk_limit, chunk_limit) != SPNG_OK) {
        return false;
    }
    // A tRNS chunk (a palette's alpha values, or the one grey or RGB colour that stands for clear) is
    // applied wherever alpha is kept; without alpha there is nothing to apply it to.
    const int transparency = channels == 4 ? SPNG_DECODE_TRNS : 0;
    if (whole) {
        vesmar_core::SecretBytes pixels(size);
        if (spng_decode_image(ctx_, pixels.data(), pixels.size(), format, transparency) != SPNG_OK) {
            return false;
        }
        for (std::size_t y = 0; y < header_.height; ++y) {
            sink.take_row(pixels.span().subspan(y * stride, stride));
        }
        return true;
    }
    if (spng_decode_image(ctx_, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE | transparency) != SPNG_OK) {
        return false;
    }
    vesmar_core::SecretBytes row(stride);
    for (std::size_t y = 0; y < header_.height; ++y) {
        const int status = spng_decode_row(ctx_, row.data(), row.size());
        if (status != SPNG_OK && !(status == SPNG_EOI && y + 1 == header_.height)) {
            return false;
        }
        sink.take_row(row.span());
    }
    return true;
}

} // namespace

std::unique_ptr<Decoder> open_png(std::span<const std::uint8_t> bytes) {
    auto decoder = std::make_unique<PngDecoder>();
    if (!decoder->open(bytes)) {
        return nullptr;
    }
    return decoder;
}
} // namespace vesmar_app::images
