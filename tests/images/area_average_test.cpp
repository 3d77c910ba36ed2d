// The area-average reduction against numpy's (tests/fixtures/make_pictures.py: the same averages as
// products of weight matrices), and the sizes a picture is fitted to.
#include "app/src/images/area_average.h"
#include "tests/images/picture_files.h"

#include <gtest/gtest.h>

namespace {

using vesmar_app::images::fit_within;

// The expected pixels are one flat list per target, in the order of the reduced picture's own
// bytes, so a single index walks both. The size checks come first and stop the test, since the
// loop reads the expected list by the result's length.
TEST(AreaAverage, AgreesWithNumpyWithinOneEachChannel) {
    const auto reference = vesmar_test::picture_manifest("reduction.json");
    const auto source = vesmar_test::decoded(vesmar_test::picture_fixture(reference["source"]));
    ASSERT_TRUE(source.has_value());
    for (const auto& target : reference["targets"]) {
        const std::uint32_t width = target["width"];
        const std::uint32_t height = target["height"];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto reduced = vesmar_app::images::reduce(*source, width, height);
        ASSERT_EQ(reduced.width, width);
        ASSERT_EQ(reduced.height, height);
        const auto& expected = target["pixels"];
        ASSERT_EQ(expected.size(), reduced.pixels.size());
        int worst = 0;
        for (std::size_t i = 0; i < reduced.pixels.size(); ++i) {
            // Both sides become int before the subtraction, so 3 against 5 gives -2 and then 1
            // rather than a wrapped byte. Keeping only the worst difference gives one verdict per
            // target instead of one per channel.
            worst = std::max(worst, std::abs(int(reduced.pixels.data()[i]) - expected[i].get<int>()));
        }
        EXPECT_LE(worst, 1);
    }
}

// Asking for the source's own size must give back its bytes exactly, without the tolerance of one
// allowed above.
TEST(AreaAverage, KeepsAPictureAtItsOwnSize) {
    const auto source = vesmar_test::decoded(vesmar_test::picture_fixture("noise-97x61.png"));
    ASSERT_TRUE(source.has_value());
    const auto same = vesmar_app::images::reduce(*source, 97, 61);
    EXPECT_TRUE(
        std::equal(same.pixels.data(), same.pixels.data() + same.pixels.size(), source->pixels.data()));
}

TEST(AreaAverage, FitsWithinTheSquareKeepingProportions) {
    // The longer side becomes 2560 and the other is rounded: 4000 * 2560 / 6000 is 1706.7, so
    // 1707. For 16000x2 the short side would be 0.32, yet it stays at 1, and 40x30 is not
    // enlarged.
    const struct {
        std::uint32_t width, height, fitted_width, fitted_height;
    } cases[] = {
        {2560, 2560, 2560, 2560}, {6000, 4000, 2560, 1707}, {2561, 100, 2560, 100}, {3000, 4000, 1920, 2560},
        {16000, 2, 2560, 1},      {100, 2561, 100, 2560},   {40, 30, 40, 30},       {2560, 2561, 2559, 2560},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.width, c.height, 2560), std::make_pair(c.fitted_width, c.fitted_height))
            << c.width << "x" << c.height;
    }
}

} // namespace
