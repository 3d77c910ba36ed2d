/*
 * Shrinks a picture by averaging, one source row at a time, so that the source need not be held
 * whole. The constructor works out how source columns and rows divide among target pixels;
 * take_row reduces a row across into `reduced_`, then adds it by its vertical share to `sums_`,
 * which holds the open target row and the one below it. Rows must arrive top to bottom, and
 * neither target side may exceed its source side.
 */
#include "app/src/images/area_average.h"

#include <algorithm>
#include <cmath>

namespace vesmar_app::images {

// A picture that fits already keeps its size; otherwise the smaller scale serves both sides: 800
// by 600 within 256 gives 0.32, so 256 by 192. A very thin picture keeps at least one pixel on its
// short side.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bound) {
    if (width <= bound && height <= bound) {
        return {width, height};
    }
    const double scale = std::min(double(bound) / width, double(bound) / height);
    const auto side = [scale](std::uint32_t old) {
        return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(old * scale)));
    };
    return {side(width), side(height)};
}

// In units where a source pixel is `target` long and a target pixel `source` long, source pixel j spans
// [j * target, (j + 1) * target) and target pixel t spans [t * source, (t + 1) * source): the overlaps
// are exact integers, and a source pixel (never longer than a target pixel) touches at most two.
std::vector<AreaAverage::Share> AreaAverage::shares(std::uint32_t source, std::uint32_t target) {
    std::vector<Share> all(source);
    const std::uint64_t s = source;
    const std::uint64_t t = target;
    const float whole = float(s);
    for (std::uint64_t j = 0; j < s; ++j) {
        // With 5 source and 2 target pixels, pixel 2 spans [4, 6) and crosses the edge at 5: 1/5
        // goes to target 0 and 1/5 to target 1. The weights of target 0 add up to 1 (0.4 + 0.4 +
        // 0.2), so the sums need no division later.
        const std::uint64_t first = j * t / s;
        const std::uint64_t end = (first + 1) * s;
        const std::uint64_t from = j * t;
        const std::uint64_t to = from + t;
        if (to <= end) {
            all[j] = {static_cast<std::uint32_t>(first), float(t) / whole, 0.0F};
        } else {
            all[j] = {static_cast<std::uint32_t>(first), float(end - from) / whole, float(to - end) / whole};
        }
    }
    return all;
}

AreaAverage::AreaAverage(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                         std::uint32_t target_height)
    : source_width_(width), source_height_(height), across_(shares(width, target_width)),
      down_(shares(height, target_height)), reduced_(std::size_t{target_width} * kChannels),
      sums_(2 * std::size_t{target_width} * kChannels), target_(Picture::blank(target_width, target_height)) {
}

void AreaAverage::take_row(std::span<const std::uint8_t> row) {
    if (rows_in_ >= source_height_ || row.size() != std::size_t{source_width_} * kChannels) {
        return;
    }
    std::fill(reduced_.begin(), reduced_.end(), 0.0F);
    for (std::size_t x = 0; x < source_width_; ++x) {
        const Share& share = across_[x];
        const std::uint8_t* pixel = row.data() + x * kChannels;
        float* into = reduced_.data() + std::size_t{share.first} * kChannels;
        for (std::size_t c = 0; c < kChannels; ++c) {
            into[c] += share.weight * float(pixel[c]);
        }
        // A rest exists only where a further target pixel does, so the write to the right stays
        // inside `reduced_`.
        if (share.rest > 0.0F) {
            for (std::size_t c = 0; c < kChannels; ++c) {
                into[kChannels + c] += share.rest * float(pixel[c]);
            }
        }
    }
    const Share& share = down_[rows_in_];
    const std::size_t stride = reduced_.size();
    for (std::size_t i = 0; i < stride; ++i) {
        sums_[i] += share.weight * reduced_[i];
    }
    if (share.rest > 0.0F) {
        for (std::size_t i = 0; i < stride; ++i) {
            sums_[stride + i] += share.rest * reduced_[i];
        }
    }
    ++rows_in_;
    // The open target row is whole once the source rows read so far reach its lower edge.
    if (std::uint64_t{rows_in_} * target_.height >= (std::uint64_t{open_row_} + 1) * source_height_) {
        emit(open_row_);
        // The lower row may already hold the rest of this source row, so it moves up instead of
        // being cleared. For 5 rows into 2, target row 0 is written after the third source row.
        std::copy(sums_.begin() + static_cast<long>(stride), sums_.end(), sums_.begin());
        std::fill(sums_.begin() + static_cast<long>(stride), sums_.end(), 0.0F);
        ++open_row_;
    }
}

void AreaAverage::emit(std::uint32_t target_row) {
    if (target_row >= target_.height) {
        return;
    }
    std::uint8_t* out = target_.pixels.data() + std::size_t{target_row} * target_.width * kChannels;
    for (std::size_t i = 0; i < reduced_.size(); ++i) {
        // Adding a half before the cut rounds to nearest; clamping first keeps the sum at 255.5 or
        // less, which still fits a byte.
        out[i] = static_cast<std::uint8_t>(std::clamp(sums_[i], 0.0F, 255.0F) + 0.5F);
    }
}

Picture reduce(const Picture& picture, std::uint32_t target_width, std::uint32_t target_height) {
    AreaAverage average(picture.width, picture.height, target_width, target_height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        average.take_row(picture.row(y));
    }
    return average.take();
}

} // namespace vesmar_app::images
