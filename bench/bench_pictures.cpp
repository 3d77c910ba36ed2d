// An item's picture from a camera-sized JPEG (24 megapixels) and a 4000 x 3000 PNG: the whole road of
// normalize, wall time and the peak memory it adds, in bytes a source pixel (goal: under 1 s and 4 bytes).
#include "app/src/images/jpeg_encoder.h"
#include "app/src/record_images/normalize.h"
#include "bench/peak_memory.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <random>
#include <spng.h>
#include <string>
#include <vector>

namespace {

using vesmar_app::images::Picture;

// Smooth light with fine grain, as a photograph has: neither flat nor noise. A PNG of a camera's grain
// would pass the 16,000,000-byte file limit, so the PNG case takes a finer one, as a screenshot or a
// scan saved as PNG has.
Picture photo(std::uint32_t width, std::uint32_t height, int amplitude) {
    Picture picture = Picture::blank(width, height);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-amplitude, amplitude);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixels.data() + (std::size_t{y} * width + x) * 3;
            const double u = double(x) / width;
            const double v = double(y) / height;
            const int base[3] = {int(120 + 90 * std::sin(6 * u + 2 * v)),
                                 int(110 + 80 * std::cos(5 * v - 3 * u)),
                                 int(100 + 70 * std::sin(9 * u * v))};
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + grain(random), 0, 255));
            }
        }
    }
    return picture;
}

std::vector<std::uint8_t> as_jpeg(const Picture& picture) {
    auto jpeg = vesmar_app::images::encode_jpeg(picture, 90, 64'000'000);
    return {jpeg->data(), jpeg->data() + jpeg->size()};
}

std::vector<std::uint8_t> as_png(const Picture& picture) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = picture.width;
    header.height = picture.height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &header);
    spng_encode_image(ctx, picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    std::vector<std::uint8_t> png(bytes, bytes + size);
    std::free(bytes);
    spng_ctx_free(ctx);
    return png;
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& file, double pixels) {
    vesmar_bench::Peak peak;
    for (auto _ : state) {
        peak.start();
        auto image = vesmar_app::record_images::normalize(file);
        benchmark::DoNotOptimize(image);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            return;
        }
        peak.stop();
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
    state.counters["peak_MB"] = peak.added_bytes() / 1e6;
    state.counters["peak_bytes_per_pixel"] = peak.added_bytes() / pixels;
}

void camera_jpeg(benchmark::State& state) {
    static const auto file = as_jpeg(photo(6000, 4000, 6));
    run(state, file, 6000.0 * 4000);
}

void large_png(benchmark::State& state) {
    static const auto file = as_png(photo(4000, 3000, 1));
    run(state, file, 4000.0 * 3000);
}

BENCHMARK(camera_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(large_png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
