#pragma once
// A decoded picture in 8-bit RGB, rows top to bottom without padding, and the way decoders hand their
// rows on. Pixels are vault content: they live only in wiping buffers.

#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vesmar_app::images {

inline constexpr std::size_t kChannels = 3;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    vesmar_core::SecretBytes pixels; // width * height * kChannels bytes

    // Zero-filled.
    static Picture blank(std::uint32_t width, std::uint32_t height) {
        return {width, height, vesmar_core::SecretBytes(std::size_t{width} * height * kChannels)};
    }
    std::span<const std::uint8_t> row(std::uint32_t y) const {
        return pixels.span().subspan(std::size_t{y} * width * kChannels, std::size_t{width} * kChannels);
    }
};

// Takes a decoded picture one row at a time, top to bottom, each row `width` pixels of RGB. A sink
// allocates what it needs before the first row, so taking a row cannot fail.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void take_row(std::span<const std::uint8_t> row) = 0;
};

// Keeps every row: the picture whole, at its own size.
class Collect final : public RowSink {
public:
    Collect(std::uint32_t width, std::uint32_t height) : picture_(Picture::blank(width, height)) {}
    void take_row(std::span<const std::uint8_t> row) override {
        const std::size_t stride = std::size_t{picture_.width} * kChannels;
        if (next_ < picture_.height && row.size() == stride) {
            std::copy(row.begin(), row.end(), picture_.pixels.data() + next_ * stride);
            ++next_;
        }
    }
    bool complete() const { return next_ == picture_.height; }
    Picture take() { return std::move(picture_); }

private:
    Picture picture_;
    std::size_t next_ = 0;
};

} // namespace vesmar_app::images
