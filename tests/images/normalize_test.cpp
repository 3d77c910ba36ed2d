// Every crafted file of tests/fixtures/pictures through the whole road from file bytes to the item's
// JPEG: its size and the colours of its corners as Pillow sees the upright source, or its exact refusal.
#include "app/src/record_images/normalize.h"
#include "tests/images/picture_files.h"
#include "vesmar-core/src/formats/jpeg.h"
#include "vesmar-core/src/items/entries.h"

#include <gtest/gtest.h>

namespace {

using vesmar_app::record_images::normalize;
using vesmar_test::picture_fixture;

TEST(Normalize, EachCraftedFileGivesItsPictureOrItsText) {
    const auto cases = vesmar_test::picture_manifest("cases.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string file = c["file"];
        SCOPED_TRACE(file);
        const auto bytes = picture_fixture(file);
        const auto result = normalize(bytes);
        if (c.contains("error")) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c["error"].get<std::string>());
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ((*result)["mime"], "image/jpeg");
        const auto jpeg = vesmar_test::base64_bytes((*result)["data"]);
        const auto size = vesmar_core::jpeg_dimensions(jpeg);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->first, c["width"].get<unsigned>());
        EXPECT_EQ(size->second, c["height"].get<unsigned>());
        EXPECT_EQ((*result)["width"], c["width"].get<unsigned>());
        EXPECT_EQ((*result)["height"], c["height"].get<unsigned>());
        const auto picture = vesmar_test::decoded(jpeg);
        ASSERT_TRUE(picture.has_value());
        // JPEG itself changes colours a little at quality 92; the fixture's tolerance adds what the
        // source's own compression took.
        const int tolerance = c["tolerance"].get<int>() + 6;
        const std::uint32_t w = picture->width;
        const std::uint32_t h = picture->height;
        const std::pair<std::uint32_t, std::uint32_t> corners[] = {
            {0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [x, y] = corners[i];
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int got = picture->pixels.data()[(std::size_t{y} * w + x) * 3 + channel];
                const int want = c["corners"][i][channel].get<int>();
                EXPECT_NEAR(got, want, tolerance) << "corner " << i << " channel " << channel;
            }
        }
    }
}

// What normalize answers is what the vault core takes as an item's picture.
TEST(Normalize, TheItemCheckAcceptsThePicture) {
    auto image = normalize(picture_fixture("orientation-6.jpg"));
    ASSERT_TRUE(image.has_value());
    vesmar_core::Json item = {{"id", "0b6a4a52-5a11-4c5e-9a43-1c1f1f7f3e01"},
                              {"title", "Meterkast"},
                              {"username", ""},
                              {"password", ""},
                              {"url", ""},
                              {"notes", ""},
                              {"createdAt", "2026-12-05T09:04:07Z"},
                              {"updatedAt", "2026-12-05T09:04:07Z"},
                              {"favorite", false}};
    item["image"] = *image;
    const auto checked = vesmar_core::validate_entries(vesmar_core::Json::array({item}));
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ((*checked)[0]["image"], *image);
}

TEST(Normalize, AFileOfSixteenMillionBytesIsExaminedOneMoreIsRefused) {
    // Bytes after a PNG's end are not looked at, so the padding changes nothing but the size.
    auto bytes = picture_fixture("rgb.png");
    bytes.resize(16'000'000);
    EXPECT_TRUE(normalize(bytes).has_value());
    bytes.push_back(0);
    EXPECT_EQ(normalize(bytes).error(), "Kies een afbeelding van maximaal 16 MB.");
}

} // namespace
