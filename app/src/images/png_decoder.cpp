// PNG through libspng. The file is read from the caller's bytes in place; spng's own buffers (rows,
// the inflate window, cached chunks) come from an allocator that wipes every block it takes back.
#include "app/src/images/decoder.h"
#include "app/src/images/exif_orientation.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/crypto/wiping_alloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <spng.h>

namespace vesmar_app::images {
namespace {

spng_alloc kWipingAlloc{vesmar_core::wiping_malloc, vesmar_core::wiping_realloc, vesmar_core::wiping_calloc,
                        vesmar_core::wiping_free};

// The largest chunk spng will take, and the most that ancillary chunks (text, profiles, EXIF) may hold
// together once unpacked: what a file of the largest accepted size can hold. spng wants the second no
// smaller than the first.
constexpr std::size_t kChunkLimit = 16'000'000;
constexpr std::size_t kChunkCacheLimit = 16'000'000;

class PngDecoder final : public Decoder {
public:
    explicit PngDecoder(spng_ctx* ctx, const spng_ihdr& header) : ctx_(ctx), header_(header) {}
    ~PngDecoder() override { spng_ctx_free(ctx_); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    std::uint32_t width() const override { return header_.width; }
    std::uint32_t height() const override { return header_.height; }

    std::uint16_t orientation() override;
    bool decode(const Limits& limits, RowSink& sink) override;

private:
    spng_ctx* ctx_;
    spng_ihdr header_;
};

std::uint16_t PngDecoder::orientation() {
    spng_exif exif{};
    if (spng_get_exif(ctx_, &exif) != SPNG_OK || exif.data == nullptr) {
        return 1;
    }
    return exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
}

bool PngDecoder::decode(const Limits& limits, RowSink& sink) {
    if (header_.width > limits.max_side || header_.height > limits.max_side) {
        return false;
    }
    constexpr int kFormat = SPNG_FMT_RGB8;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx_, kFormat, &size) != SPNG_OK || size > limits.max_memory) {
        return false;
    }
    const std::size_t stride = std::size_t{header_.width} * kChannels;
    if (header_.interlace_method != SPNG_INTERLACE_NONE) {
        // The passes of an interlaced picture fill rows all over it: it is decoded whole first.
        vesmar_core::SecretBytes whole(size);
        if (spng_decode_image(ctx_, whole.data(), whole.size(), kFormat, 0) != SPNG_OK) {
            return false;
        }
        for (std::size_t y = 0; y < header_.height; ++y) {
            sink.take_row(whole.span().subspan(y * stride, stride));
        }
        return true;
    }
    if (spng_decode_image(ctx_, nullptr, 0, kFormat, SPNG_DECODE_PROGRESSIVE) != SPNG_OK) {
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
    spng_ctx* ctx = spng_ctx_new2(&kWipingAlloc, 0);
    if (ctx == nullptr) {
        return nullptr;
    }
    spng_ihdr header{};
    if (spng_set_chunk_limits(ctx, kChunkLimit, kChunkCacheLimit) != SPNG_OK ||
        spng_set_png_buffer(ctx, bytes.data(), bytes.size()) != SPNG_OK ||
        spng_get_ihdr(ctx, &header) != SPNG_OK) {
        spng_ctx_free(ctx);
        return nullptr;
    }
    return std::make_unique<PngDecoder>(ctx, header);
}
} // namespace vesmar_app::images
