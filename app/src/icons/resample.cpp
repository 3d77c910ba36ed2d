#include "app/src/icons/resample.h"

#include <algorithm>
#include <vector>

namespace vesmar_app::service_icons {
namespace {

struct Span {
    std::uint32_t first;
    std::uint32_t end;
};

// The source pixels along one axis whose centres fall inside each target pixel.
std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
    std::vector<Span> out(target);
    for (std::uint32_t i = 0; i < target; ++i) {
        // The centre of source pixel s, (s + 0.5) * target / source in target pixels, falls inside
        // target pixel i when 2 * i * source - target <= 2 * s * target < 2 * (i + 1) * source - target.
        const auto ceil_div = [](std::int64_t a, std::int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; };
        const std::int64_t lo = ceil_div(std::int64_t{2} * i * source - target, std::int64_t{2} * target);
        const std::int64_t hi =
            ceil_div(std::int64_t{2} * (i + 1) * source - target, std::int64_t{2} * target);
        std::uint32_t first = static_cast<std::uint32_t>(std::min<std::int64_t>(lo, source - 1));
        std::uint32_t end = static_cast<std::uint32_t>(std::min<std::int64_t>(hi, source));
        if (end <= first) {
            // No centre falls inside when the target is larger: take the nearest source pixel.
            first = static_cast<std::uint32_t>(
                std::min<std::uint64_t>((std::uint64_t{i} * 2 + 1) * source / (2ULL * target), source - 1));
            end = first + 1;
        }
        out[i] = {first, end};
    }
    return out;
}

} // namespace

Rgba resample(const Rgba& source, std::uint32_t width, std::uint32_t height) {
    Rgba target = Rgba::blank(width, height);
    const auto across = spans(source.width, width);
    const auto down = spans(source.height, height);
    const std::uint8_t* in = source.pixels.data();
    std::uint8_t* out = target.pixels.data();
    for (std::uint32_t ty = 0; ty < height; ++ty) {
        for (std::uint32_t tx = 0; tx < width; ++tx) {
            std::uint64_t sums[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (std::uint32_t sy = down[ty].first; sy < down[ty].end; ++sy) {
                const std::uint8_t* row = in + std::size_t{sy} * source.width * 4;
                for (std::uint32_t sx = across[tx].first; sx < across[tx].end; ++sx) {
                    const std::uint8_t* pixel = row + std::size_t{sx} * 4;
                    const std::uint64_t alpha = pixel[3];
                    sums[0] += pixel[0] * alpha;
                    sums[1] += pixel[1] * alpha;
                    sums[2] += pixel[2] * alpha;
                    sums[3] += alpha;
                    ++count;
                }
            }
            std::uint8_t* pixel = out + (std::size_t{ty} * width + tx) * 4;
            if (sums[3] > 0) {
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = static_cast<std::uint8_t>((sums[c] + sums[3] / 2) / sums[3]);
                }
            }
            pixel[3] = static_cast<std::uint8_t>((sums[3] + count / 2) / count);
        }
    }
    return target;
}

} // namespace vesmar_app::service_icons
