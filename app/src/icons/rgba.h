#pragma once
// An icon being normalised: 8-bit RGBA, rows top to bottom without padding.

#include "app/src/images/picture.h"
#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vesmar_app::service_icons {

struct Rgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    vesmar_core::SecretBytes pixels; // width * height * 4 bytes

    static Rgba blank(std::uint32_t width, std::uint32_t height) {
        return {width, height, vesmar_core::SecretBytes(std::size_t{width} * height * 4)};
    }
};

// Keeps every RGBA row a decoder hands on.
class CollectRgba final : public images::RowSink {
public:
    CollectRgba(std::uint32_t width, std::uint32_t height) : picture_(Rgba::blank(width, height)) {}
    void take_row(std::span<const std::uint8_t> row) override {
        const std::size_t stride = std::size_t{picture_.width} * 4;
        if (next_ < picture_.height && row.size() == stride) {
            std::copy(row.begin(), row.end(), picture_.pixels.data() + next_ * stride);
            ++next_;
        }
    }
    bool complete() const { return next_ == picture_.height; }
    Rgba take() { return std::move(picture_); }

private:
    Rgba picture_;
    std::size_t next_ = 0;
};

} // namespace vesmar_app::service_icons
