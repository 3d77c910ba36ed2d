// The item's JPEG: baseline JFIF with the standard's luminance table scaled for the quality chosen,
// the first quality of the ladder whose file fits in 600,000 bytes, and nothing but the pixels.
#include "app/src/images/jpeg_encoder.h"
#include "app/src/record_images/normalize.h"
#include "tests/images/picture_files.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace {

using vesmar_app::images::Picture;

// JPEG standard, Annex K, table K.1, in natural order; and the zigzag order a DQT segment lists it in.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<int> scaled_luminance(int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<int> table;
    for (const int position : kZigzag) {
        table.push_back(std::clamp((kLuminance[position] * scale + 50) / 100, 1, 255));
    }
    return table;
}

// Grey with noise of the given strength: the stronger, the larger the file at every quality.
Picture noise(std::uint32_t side, int strength) {
    Picture picture = Picture::blank(side, side);
    std::mt19937 random(side * 31 + static_cast<unsigned>(strength));
    std::uniform_int_distribution<int> spread(-strength, strength);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels.data()[i] = static_cast<std::uint8_t>(std::clamp(128 + spread(random), 0, 255));
    }
    return picture;
}

std::size_t size_at(const Picture& picture, int quality) {
    return vesmar_app::images::encode_jpeg(picture, quality, 64'000'000)->size();
}

void expect_plain_baseline(const std::vector<std::uint8_t>& jpeg, int quality) {
    bool jfif = false;
    bool baseline = false;
    bool luminance = false;
    for (const auto& segment : vesmar_test::jpeg_segments(jpeg)) {
        // APP1 would hold EXIF data, APP2 a colour profile; only the JFIF header is written.
        EXPECT_FALSE(segment.marker >= 0xe1 && segment.marker <= 0xef) << int(segment.marker);
        jfif =
            jfif || (segment.marker == 0xe0 && segment.body.size() >= 5 &&
                     std::string(segment.body.begin(), segment.body.begin() + 5) == std::string("JFIF\0", 5));
        baseline = baseline || segment.marker == 0xc0;
        EXPECT_NE(segment.marker, 0xc2) << "progressive";
        if (segment.marker == 0xdb && !segment.body.empty() && segment.body[0] == 0) {
            const std::vector<int> table(segment.body.begin() + 1, segment.body.begin() + 65);
            EXPECT_EQ(table, scaled_luminance(quality));
            luminance = true;
        }
    }
    EXPECT_TRUE(jfif);
    EXPECT_TRUE(baseline);
    EXPECT_TRUE(luminance);
}

TEST(JpegLadder, TakesTheFirstQualityThatFits) {
    constexpr int kLadder[] = {92, 86, 80, 72, 64, 52};
    // Flat; 14 bytes over at 92; far over at 92 and 86; 1,882 bytes over even at 52.
    const struct {
        std::uint32_t side;
        int strength;
    } cases[] = {{1000, 0}, {1000, 40}, {1300, 64}, {1300, 100}};
    std::set<int> reached;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.strength));
        const Picture picture = noise(c.side, c.strength);
        int expected = 0;
        for (const int quality : kLadder) {
            if (size_at(picture, quality) <= 600'000) {
                expected = quality;
                break;
            }
        }
        reached.insert(expected);
        const auto image = vesmar_app::record_images::record_jpeg(picture);
        if (expected == 0) {
            EXPECT_EQ(image.error(),
                      "Deze afbeelding is te groot voor een record. Kies een kleinere uitsnede.");
            continue;
        }
        ASSERT_TRUE(image.has_value()) << image.error();
        const auto jpeg = vesmar_test::base64_bytes((*image)["data"]);
        EXPECT_LE(jpeg.size(), 600'000U);
        EXPECT_EQ(jpeg.size(), size_at(picture, expected));
        expect_plain_baseline(jpeg, expected);
    }
    // The pictures were chosen to stop at the top, lower down, and nowhere.
    EXPECT_EQ(reached.size(), 4U);
}

TEST(JpegLadder, TheLimitHoldsToTheByte) {
    const Picture picture = noise(300, 40);
    const std::size_t exact = size_at(picture, 92);
    EXPECT_EQ(vesmar_app::images::encode_jpeg(picture, 92, exact)->size(), exact);
    EXPECT_EQ(vesmar_app::images::encode_jpeg(picture, 92, exact - 1).error(),
              vesmar_app::images::EncodeFailure::too_large);
}

} // namespace
