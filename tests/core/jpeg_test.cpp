/*
 * Checks that the JPEG size reader finds the first supported frame header and never reads beyond
 * its input. Small hand-made files cover each marker rule, and a real picture is then cut at every
 * length. The last test runs the same cuts through entry validation, where the picture arrives as
 * base64 text inside an item, so the reader and the decoder are tested together.
 */
#include "tests/core/fixture_file.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/jpeg.h"
#include "vesmar-core/src/items/entries.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Size = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// The fixture is 100 wide and 80 high; its frame header ends at byte 177.
constexpr std::size_t kFrameEnd = 177;

// Copies the characters into unsigned bytes. An unreadable fixture gives an empty vector, not an
// error, so the tests that use it check its size or its dimensions.
Bytes fixture() {
    const std::string bytes = fixtures::read_fixture("picture-100x80.jpg");
    return {bytes.begin(), bytes.end()};
}

// In a heap block of exactly the input's size, so that AddressSanitizer catches a read past its end.
Size dimensions_of_exact_copy(std::span<const std::uint8_t> bytes) {
    // Matters most for the prefixes below: a span over the first n bytes of the file has more file
    // behind it, and a read past its end would go unnoticed there.
    auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return jpeg_dimensions({copy.get(), bytes.size()});
}

TEST(JpegDimensions, FollowsTheMarkerSegmentsToTheFirstFrame) {
    // A start of image, then a baseline frame header of 100 x 80 (height first in the file).
    const Bytes soi = {0xFF, 0xD8};
    // The length 0x000B is 11 and counts its own two bytes but not the marker, so the frame takes
    // 13 bytes. After the sample precision come height 0x0050, 80, and width 0x0064, 100. The
    // result gives width first.
    const Bytes frame = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x50, 0x00, 0x64, 0x01, 0x01, 0x11, 0x00};
    // Length 4 covers the two length bytes and two bytes of content, so the next marker is
    // expected straight after CD.
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x04, 0xAB, 0xCD};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const Size found = std::pair<std::uint16_t, std::uint16_t>{100, 80};
    struct Case {
        const char* name;
        Bytes bytes;
        Size size;
    };
    // The short frames have length 8, which ends at the component count, and that is enough. With
    // length 7 the sizes are present but the frame is refused, as it is with length 9 when just
    // seven bytes follow the marker. A lossless frame is skipped by its length like any other
    // segment. The frames placed after a scan, an end marker or a bad length would give 100 by 80,
    // so these cases fail if the reader searches on past that point.
    const Case cases[] = {
        {"a frame straight after the start", join({soi, frame}), found},
        {"after another segment", join({soi, app0, frame}), found},
        {"after fill bytes", join({soi, {0xFF, 0xFF, 0xFF}, frame}), found},
        {"after markers without a length", join({soi, {0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7}, frame}), found},
        {"an extended frame", join({soi, {0xFF, 0xC1, 0x00, 0x08, 0x08, 0x00, 0x50, 0x00, 0x64, 0x01}}),
         found},
        {"a progressive frame", join({soi, {0xFF, 0xC2, 0x00, 0x08, 0x08, 0x00, 0x50, 0x00, 0x64, 0x01}}),
         found},
        {"sizes are big-endian and unsigned",
         join({soi, {0xFF, 0xC0, 0x00, 0x08, 0x08, 0xFF, 0xFE, 0x01, 0x02, 0x01}}),
         std::pair<std::uint16_t, std::uint16_t>{0x0102, 0xFFFE}},
        {"the first frame wins",
         join({soi, frame, {0xFF, 0xC2, 0x00, 0x08, 0x08, 0x00, 0x01, 0x00, 0x02, 0x01}}), found},
        {"a lossless frame is passed over",
         join({soi, {0xFF, 0xC3, 0x00, 0x08, 0x08, 0x00, 0x01, 0x00, 0x02, 0x01}, frame}), found},
        {"no frame before the scan", join({soi, {0xFF, 0xDA, 0x00, 0x02}, frame}), std::nullopt},
        {"no frame before the end", join({soi, {0xFF, 0xD9, 0x00, 0x00}, frame}), std::nullopt},
        {"a stuffed zero as marker", join({soi, {0xFF, 0x00, 0x00, 0x00}, frame}), std::nullopt},
        {"a frame header of length 7", join({soi, {0xFF, 0xC0, 0x00, 0x07, 0x08, 0x00, 0x50, 0x00, 0x64}}),
         std::nullopt},
        {"a frame running past the end", join({soi, {0xFF, 0xC0, 0x00, 0x09, 0x08, 0x00, 0x50, 0x00, 0x64}}),
         std::nullopt},
        {"a segment length below 2", join({soi, {0xFF, 0xE0, 0x00, 0x01}, frame}), std::nullopt},
        {"a segment running past the end", join({soi, {0xFF, 0xE0, 0x00, 0x20}, frame}), std::nullopt},
        {"a segment that lands off a marker", join({soi, {0xFF, 0xE0, 0x00, 0x02, 0x00}, frame}),
         std::nullopt},
        {"a length cut off by the end", {0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0x00}, std::nullopt},
        {"fill bytes up to the end", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
        {"fewer than four bytes after a segment", join({soi, app0, {0xFF, 0xC0, 0x00}}), std::nullopt},
        {"no start of image", join({{0xFF, 0xD9}, frame}), std::nullopt},
        {"a start not followed by a marker", join({soi, {0x00}, frame}), std::nullopt},
        {"five bytes", {0xFF, 0xD8, 0xFF, 0xC0, 0x00}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dimensions_of_exact_copy(c.bytes), c.size) << c.name;
    }
    // A real file, where other segments come before the frame.
    EXPECT_EQ(dimensions_of_exact_copy(fixture()), found);
}

TEST(JpegDimensions, EveryPrefixOfTheFixtureIsReadWithinBounds) {
    const Bytes file = fixture();
    // Without this check an unreadable fixture would make the loop run once, on no bytes, and
    // pass.
    ASSERT_EQ(file.size(), 660u);
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Size size = dimensions_of_exact_copy(std::span(file).first(n));
        // The sizes stand before the end of the header, yet a cut at 176 bytes must still give
        // nothing: the whole header has to be there. From 177 on the missing remainder of the
        // picture makes no difference.
        if (n < kFrameEnd) {
            EXPECT_EQ(size, std::nullopt) << n;
        } else {
            EXPECT_EQ(size, (std::pair<std::uint16_t, std::uint16_t>{100, 80})) << n;
        }
    }
}

// A picture item is refused for every cut of its base64 text except those that still decode (a multiple
// of four characters, the fixture having no padding) to the whole frame header.
TEST(JpegDimensions, EveryPrefixOfAPictureItemsDataIsRefusedOrReadWhole) {
    const std::string data = encode_base64(fixture());
    // Everything but data is valid from the start, and the stated 100 by 80 matches the fixture,
    // so the outcome depends on the data alone.
    auto item =
        parse_json(R"([{"id":"6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f","title":"t","username":"","password":"",
        "url":"","notes":"","createdAt":"2024-01-02T03:04:05Z","updatedAt":"2024-01-02T03:04:05Z",
        "favorite":false,"image":{"mime":"image/jpeg","width":100,"height":80,"data":""}}])",
                   DuplicateKeys::Refuse);
    ASSERT_TRUE(item.has_value());
    for (std::size_t n = 0; n <= data.size(); ++n) {
        (*item)[0]["image"]["data"] = data.substr(0, n);
        // Four characters carry three bytes, so 177 bytes need 59 groups, or 236 characters. At
        // 232 there are 174 bytes and the item is refused; 236 is the first accepted length; 237
        // to 239 are refused as broken base64, and 240 is accepted again.
        const bool whole = n % 4 == 0 && n / 4 * 3 >= kFrameEnd;
        const auto result = validate_entries(*item);
        EXPECT_EQ(result.has_value(), whole) << n;
        if (!result) {
            // The error must be the same whether the text fails to decode or decodes to too little
            // of the picture.
            EXPECT_EQ(result.error(), err());
        }
    }
}

} // namespace
} // namespace vesmar_core
