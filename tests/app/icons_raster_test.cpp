// Normalising downloaded icons to the one PNG form the page gets.
#include "app/src/icons/ico.h"
#include "app/src/icons/raster.h"
#include "app/src/icons/rgba.h"
#include "app/src/images/decoder.h"
#include "vesmar-core/src/formats/base64.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vesmar_app::service_icons {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(VESMAR_FIXTURES_DIR) + "/icons/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    EXPECT_FALSE(bytes.empty()) << name;
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The normalised PNG read back by an independent path: its header, then its pixels in RGBA.
struct Normalised {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rgba pixels;
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.pixels.data() + (std::size_t{y} * width + x) * 4;
    }
};

Normalised normalised(const std::vector<std::uint8_t>& body) {
    auto text = raster(body);
    EXPECT_TRUE(text.has_value());
    if (!text) {
        return {};
    }
    auto png = vesmar_core::decode(*text);
    EXPECT_TRUE(png.has_value());
    // Eight-bit RGBA: colour type 6, bit depth 8.
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 6);
    auto decoder = images::open_png(*png);
    EXPECT_TRUE(decoder != nullptr);
    CollectRgba rows(decoder->width(), decoder->height());
    EXPECT_TRUE(decoder->decode_rgba({1024, 8'000'000}, rows));
    return {decoder->width(), decoder->height(), rows.take()};
}

TEST(IconRaster, FitsEveryAcceptedFormatInto256Pixels) {
    struct Case {
        std::string file;
        std::uint32_t width;
        std::uint32_t height;
    };
    const std::vector<Case> cases = {
        {"png-8.png", 256, 256},           {"png-64x32.png", 256, 128},
        {"png-grey16.png", 256, 256},      {"jpeg-1024x512.jpg", 256, 128},
        {"webp-alpha.webp", 256, 256},     {"gif-two-frames.gif", 256, 256},
        {"ico-png-largest.ico", 256, 256}, {"ico-bmp-largest.ico", 256, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto icon = normalised(fixture(c.file));
        EXPECT_EQ(icon.width, c.width);
        EXPECT_EQ(icon.height, c.height);
    }
}

TEST(IconRaster, KeepsTransparencyAndColours) {
    // A checker of opaque red and clear blue squares of 4 pixels: each becomes 128 pixels.
    const auto png = normalised(fixture("png-8.png"));
    EXPECT_EQ(png.at(10, 10)[0], 200);
    EXPECT_EQ(png.at(10, 10)[3], 255);
    EXPECT_EQ(png.at(200, 10)[3], 0);

    // The GIF's first frame is blue on the left and transparent on the right; the red second frame is
    // never seen.
    const auto gif = normalised(fixture("gif-two-frames.gif"));
    EXPECT_EQ(gif.at(10, 10)[2], 255);
    EXPECT_EQ(gif.at(10, 10)[0], 0);
    EXPECT_EQ(gif.at(10, 10)[3], 255);
    EXPECT_EQ(gif.at(240, 10)[3], 0);

    const auto webp = normalised(fixture("webp-alpha.webp"));
    EXPECT_EQ(webp.at(10, 10)[1], 200);
    EXPECT_EQ(webp.at(50, 10)[3], 0);

    // The largest entry stands for the icon: the 48-pixel green checker, not the 16-pixel red square.
    const auto ico_png = normalised(fixture("ico-png-largest.ico"));
    EXPECT_EQ(ico_png.at(5, 5)[1], 255);
    EXPECT_EQ(ico_png.at(5, 5)[0], 0);
    // The 32-pixel blue BMP whose mask clears its top half, not the 16-pixel red PNG.
    const auto ico_bmp = normalised(fixture("ico-bmp-largest.ico"));
    EXPECT_EQ(ico_bmp.at(100, 10)[3], 0);
    EXPECT_EQ(ico_bmp.at(100, 200)[2], 255);
    EXPECT_EQ(ico_bmp.at(100, 200)[3], 255);
}

// The files of make_crafted_pngs.py carry their transparency in a tRNS chunk: a palette's alpha values,
// or the one grey or RGB colour that stands for clear, in 2, 8 and 16 bits, interlaced or not, and a
// palette PNG inside an icon file. trns-cases.json gives every pixel as it must come out; each of the 8
// by 8 pixels becomes a block of 32 by 32, whose centre is compared.
TEST(IconRaster, KeepsTheTransparencyOfATrnsChunk) {
    const auto text = fixture("trns-cases.json");
    const auto cases =
        vesmar_core::parse_json(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                vesmar_core::DuplicateKeys::Refuse);
    ASSERT_TRUE(cases.has_value());
    ASSERT_EQ(cases->size(), 9U);
    for (const auto& [file, rows] : cases->items()) {
        SCOPED_TRACE(file);
        const auto icon = normalised(fixture(std::string(file.begin(), file.end())));
        ASSERT_EQ(icon.width, 256U);
        ASSERT_EQ(icon.height, 256U);
        ASSERT_EQ(rows.size(), 8U);
        for (std::uint32_t y = 0; y < 8; ++y) {
            const auto& row = rows.at(y).get_ref<const vesmar_core::SecureString&>();
            std::istringstream pixels(std::string(row.begin(), row.end()));
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::string hex;
                ASSERT_TRUE(pixels >> hex);
                const auto want = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
                const std::uint8_t* got = icon.at(32 * x + 16, 32 * y + 16);
                const int alpha = static_cast<int>(want & 0xff);
                EXPECT_EQ(got[3], alpha) << "pixel " << x << "," << y;
                // The colour under a clear pixel is nobody's.
                if (alpha != 0) {
                    EXPECT_EQ(got[0], want >> 24) << "pixel " << x << "," << y;
                    EXPECT_EQ(got[1], (want >> 16) & 0xff) << "pixel " << x << "," << y;
                    EXPECT_EQ(got[2], (want >> 8) & 0xff) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

// Text chunks (zTXt) unpack in the decoder: what they hold, alone and together, counts against the
// 8,000,000 bytes the decoder may use. Under a picture's larger limit the same files decode, so it is the
// limit that refuses them, not damage.
TEST(IconRaster, WhatTextChunksUnpackToIsHeldToTheDecodersLimit) {
    struct Case {
        std::string file;
        bool icon;
        bool within_16_million;
    };
    const std::vector<Case> cases = {
        {"ztxt-3000000.png", true, true},
        {"ztxt-5000000.png", false, true},
        {"ztxt-two-3500000.png", false, true},
        {"ztxt-bomb.png", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto body = fixture(c.file);
        const auto icon = raster(body);
        EXPECT_EQ(icon.has_value(), c.icon);
        if (!icon) {
            EXPECT_EQ(icon.error(), "Het diensticoon is niet beschikbaar.");
        }
        auto decoder = images::open_png(body);
        ASSERT_TRUE(decoder != nullptr);
        CollectRgba rows(decoder->width(), decoder->height());
        EXPECT_EQ(decoder->decode_rgba({1024, 16'000'000}, rows), c.within_16_million);
    }
}

TEST(IconRaster, RefusesWhatIsNoAcceptableIcon) {
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
        {"7 by 7 PNG", fixture("png-7.png")},
        {"1,025 by 1,025 PNG", fixture("png-1025.png")},
        {"SVG", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\"></svg>")},
        {"HTML", bytes_of("<!doctype html><html><body>favicon</body></html>")},
        {"BMP", bytes_of(std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0", 14) + std::string(56, '\0'))},
        {"empty", {}},
        {"cut PNG",
         [] {
             auto png = fixture("png-64x32.png");
             png.resize(png.size() / 2);
             return png;
         }()},
        {"icon directory without entries", {0, 0, 1, 0, 0, 0}},
        {"icon entry pointing past the file",
         {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0xff, 0xff, 0, 0, 22, 0, 0, 0}},
    };
    for (const auto& [what, body] : cases) {
        const auto result = raster(body);
        ASSERT_FALSE(result.has_value()) << what;
        EXPECT_EQ(result.error(), "Het diensticoon is niet beschikbaar.") << what;
    }
}

TEST(IconRaster, BodyLimitIsAppliedBeforeDecoding) {
    // A PNG padded with trailing bytes is still read; past 512,000 bytes it is refused unread.
    auto body = fixture("png-8.png");
    body.resize(kMaxImageBody, 0);
    EXPECT_TRUE(raster(body).has_value());
    body.push_back(0);
    EXPECT_FALSE(raster(body).has_value());
}

TEST(IconRaster, ReplyIsADataUrlOrNull) {
    const auto text = raster(fixture("png-8.png"));
    ASSERT_TRUE(text.has_value());
    const auto reply = image_reply(*text);
    const auto& image = reply.at("image").get_ref<const vesmar_core::SecureString&>();
    const std::string url(image.begin(), image.end());
    ASSERT_TRUE(url.starts_with("data:image/png;base64,"));
    EXPECT_EQ(url.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 22),
              std::string::npos);
    EXPECT_TRUE(image_reply(std::nullopt).at("image").is_null());
    EXPECT_EQ(image_reply(std::nullopt).size(), 1U);
}

} // namespace
} // namespace vesmar_app::service_icons
