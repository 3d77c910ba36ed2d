#pragma once
// Reducing a picture by averaging areas: every target pixel is the mean of the source area it covers,
// source pixels cut by its edges counted by the fraction that falls inside. Separable: each row is
// reduced across, and the reduced rows are summed down into the target rows they fall into. It works as
// the rows arrive, so a large picture never has to be held whole.

#include "app/src/images/picture.h"
#include "vesmar-core/src/crypto/secret.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vesmar_app::images {

// The size that fits within `bound` x `bound` keeping the proportions: both sides times the smaller of
// bound / width and bound / height, rounded to the nearest integer, at least 1. A picture that already
// fits keeps its size.
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t bound);

// Reduces a width x height source to target_width x target_height (neither larger than the source's).
class AreaAverage final : public RowSink {
public:
    AreaAverage(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                std::uint32_t target_height);

    void take_row(std::span<const std::uint8_t> row) override;
    bool complete() const { return rows_in_ == source_height_; }
    Picture take() { return std::move(target_); }

private:
    // Where one source pixel goes along an axis: into `first`, with `weight`, and the rest of it into the
    // next target pixel. The weights are fractions of a target pixel's whole area along the axis.
    struct Share {
        std::uint32_t first;
        float weight;
        float rest;
    };
    static std::vector<Share> shares(std::uint32_t source, std::uint32_t target);
    void emit(std::uint32_t target_row);

    std::uint32_t source_width_;
    std::uint32_t source_height_;
    std::vector<Share> across_;
    std::vector<Share> down_;
    // Sums of pixels are pixels too, so they go into wiping buffers.
    using Sums = std::vector<float, vesmar_core::WipingAllocator<float>>;
    Sums reduced_;               // the current source row, reduced across
    Sums sums_;                  // two target rows being summed: the current one and the next
    std::uint32_t open_row_ = 0; // the target row whose sum sits first in `sums_`
    std::uint32_t rows_in_ = 0;
    Picture target_;
};

// The whole picture reduced at once.
Picture reduce(const Picture& picture, std::uint32_t target_width, std::uint32_t target_height);

} // namespace vesmar_app::images
