/*
 * Loads fixtures as raw bytes or JSON, turns picture bytes into pixels, and takes a finished JPEG
 * apart for inspection. Bytes from a fixture or from an item's base64 text can go to the decoder,
 * and a JPEG's bytes also to the segment walk. No state is kept between calls. Unusable input
 * comes back as an empty result, except that a manifest which does not parse throws.
 */
#pragma once
// Reading the picture fixtures and the JPEG files that come back.

#include "app/src/images/decoder.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_test {

inline std::vector<std::uint8_t> picture_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VESMAR_FIXTURES_DIR) / "pictures" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline nlohmann::json picture_manifest(const std::string& name) {
    std::ifstream in(std::filesystem::path(VESMAR_FIXTURES_DIR) / "pictures" / name);
    return nlohmann::json::parse(in);
}

// The pixels of a whole file, decoded as its own content says.
inline std::optional<vesmar_app::images::Picture> decoded(std::span<const std::uint8_t> bytes) {
    const auto format = vesmar_app::images::sniff(bytes);
    if (!format) {
        return std::nullopt;
    }
    auto decoder = vesmar_app::images::open_decoder(*format, bytes);
    if (!decoder) {
        return std::nullopt;
    }
    vesmar_app::images::Collect rows(decoder->width(), decoder->height());
    // Rows may have reached the collector before decoding failed, so the picture is taken only
    // when decoding succeeded and every row arrived.
    if (!decoder->decode({16'000, 128'000'000}, rows) || !rows.complete()) {
        return std::nullopt;
    }
    return rows.take();
}

inline std::vector<std::uint8_t> base64_bytes(const vesmar_core::Json& text) {
    const auto& value = text.get_ref<const vesmar_core::Json::string_t&>();
    const auto bytes =
        vesmar_core::decode_base64_secure(std::string_view(value.data(), value.size()), 1u << 30);
    // Refused text gives an empty vector, which a caller notices only through its own check of the
    // size or content.
    return bytes ? std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->size())
                 : std::vector<std::uint8_t>{};
}

// The JPEG's segments before its picture data: marker (0xC0 for a baseline frame, 0xE0 to 0xEF for
// application data) and body.
struct Segment {
    std::uint8_t marker;
    std::vector<std::uint8_t> body;
};
inline std::vector<Segment> jpeg_segments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<Segment> segments;
    // Skips the two-byte start-of-image marker, which carries no length.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        const std::uint8_t marker = jpeg[at + 1];
        // The length is big-endian and counts its own two bytes but not the marker: 00 10 means
        // 16, so the body has 14 bytes and the next segment starts 18 further on.
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) {
            break;
        }
        segments.push_back(
            {marker,
             {jpeg.begin() + static_cast<long>(at + 4), jpeg.begin() + static_cast<long>(at + 2 + length)}});
        // Compressed picture data follows the start-of-scan header and has no segment lengths to
        // walk by. The header itself is already in the list.
        if (marker == 0xda) {
            break;
        }
        at += 2 + length;
    }
    return segments;
}

} // namespace vesmar_test
