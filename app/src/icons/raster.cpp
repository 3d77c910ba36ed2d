/*
 * Turns a downloaded body of unknown type into the base64 text of a PNG that fits a 256-pixel
 * square. raster runs the steps in order: the size limit, recognition by leading bytes, decoding,
 * scaling, encoding and a limit on the result. A failure at any of them gives the same message, so
 * the caller cannot tell them apart. Dimensions are tested from the headers before pixels are
 * decoded. image_reply wraps such text, or its absence, in the JSON reply.
 */
#include "app/src/icons/raster.h"

#include "app/src/icons/gif.h"
#include "app/src/icons/ico.h"
#include "app/src/icons/png_writer.h"
#include "app/src/icons/resample.h"
#include "app/src/icons/rgba.h"
#include "app/src/images/decoder.h"
#include "app/src/images/format.h"
#include "app/src/messages/messages.h"
#include "vesmar-core/src/formats/base64.h"

#include <algorithm>
#include <array>

namespace vesmar_app::service_icons {
namespace {

constexpr std::uint32_t kMinSide = 8;
constexpr std::uint32_t kMaxSide = 1024;
constexpr std::size_t kDecoderMemory = 8'000'000;
constexpr std::uint32_t kIconSide = 256;

enum class Kind { png, jpeg, webp, gif, ico };

// Goes by the leading bytes alone, so a match does not promise that the rest can be decoded.
std::optional<Kind> recognise(std::span<const std::uint8_t> body) {
    if (const auto picture = images::sniff(body)) {
        switch (*picture) {
        case images::Format::png:
            return Kind::png;
        case images::Format::jpeg:
            return Kind::jpeg;
        case images::Format::webp:
            return Kind::webp;
        }
    }
    constexpr std::array<std::uint8_t, 6> kGif87{'G', 'I', 'F', '8', '7', 'a'};
    constexpr std::array<std::uint8_t, 6> kGif89{'G', 'I', 'F', '8', '9', 'a'};
    if (body.size() >= 6 && (std::equal(kGif87.begin(), kGif87.end(), body.begin()) ||
                             std::equal(kGif89.begin(), kGif89.end(), body.begin()))) {
        return Kind::gif;
    }
    // An icon directory: reserved zero, type 1, and at least one entry.
    if (body.size() >= 6 && body[0] == 0 && body[1] == 0 && body[2] == 1 && body[3] == 0 &&
        (body[4] != 0 || body[5] != 0)) {
        return Kind::ico;
    }
    return std::nullopt;
}

// Both ends are included, so sides of 8 and 1024 pass.
bool side_in_range(std::uint32_t side) {
    return side >= kMinSide && side <= kMaxSide;
}

// The header's dimensions checked, then the pixels under the decoder's limits.
std::optional<Rgba> decode_picture(images::Format format, std::span<const std::uint8_t> bytes) {
    // The sides are tested before the row collector is made, so its size follows only from
    // dimensions within range.
    auto decoder = images::open_decoder(format, bytes);
    if (!decoder || !side_in_range(decoder->width()) || !side_in_range(decoder->height())) {
        return std::nullopt;
    }
    CollectRgba rows(decoder->width(), decoder->height());
    if (!decoder->decode_rgba(images::Limits{kMaxSide, kDecoderMemory}, rows) || !rows.complete()) {
        return std::nullopt;
    }
    return rows.take();
}

std::optional<Rgba> decode(Kind kind, std::span<const std::uint8_t> body) {
    switch (kind) {
    case Kind::png:
        return decode_picture(images::Format::png, body);
    case Kind::jpeg:
        return decode_picture(images::Format::jpeg, body);
    case Kind::webp:
        return decode_picture(images::Format::webp, body);
    case Kind::gif: {
        // The decoder is given just the upper limit, so the lower one has to be enforced here.
        const auto size = gif_size(body);
        if (!size || !side_in_range(size->first) || !side_in_range(size->second)) {
            return std::nullopt;
        }
        return decode_gif(body, kMaxSide);
    }
    case Kind::ico: {
        // These are the sides from the entry's own header, not from the directory, where a wrong
        // size could slip past the test.
        const auto entry = ico_entry(body);
        if (!entry || !side_in_range(entry->width) || !side_in_range(entry->height)) {
            return std::nullopt;
        }
        // An embedded PNG takes the same path as a standalone one, including its limits and a
        // second test of the sides.
        if (entry->png) {
            return decode_picture(images::Format::png, entry->bytes);
        }
        return decode_bmp_entry(*entry, kMaxSide);
    }
    }
    return std::nullopt;
}

} // namespace

bool looks_like_png(std::span<const std::uint8_t> bytes) {
    return images::sniff(bytes) == images::Format::png;
}

vesmar_core::Result<std::string> raster(std::span<const std::uint8_t> body) {
    // Tested first, so an oversized body is never parsed.
    if (body.size() > kMaxImageBody) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    const auto kind = recognise(body);
    if (!kind) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    const auto picture = decode(*kind, body);
    if (!picture) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    // Small icons are scaled up as well as large ones down, so that every badge is drawn from the same size.
    const double scale = std::min(double{kIconSide} / picture->width, double{kIconSide} / picture->height);
    // The smaller scale applies to both sides, which keeps the proportions: 64 by 16 has scales 4
    // and 16, takes 4 and becomes 256 by 64. Rounding absorbs a product just under a whole number,
    // and the floor of 1 keeps a thin picture from losing a side entirely.
    const auto side = [&](std::uint32_t length) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(length * scale)));
    };
    const Rgba icon = resample(*picture, side(picture->width), side(picture->height));
    auto png = encode_png(icon);
    // The limit counts PNG bytes; base64 adds a third, so the text can reach 400,000 characters.
    if (!png || png->size() > kMaxIconPng) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    return vesmar_core::encode_base64(*png);
}

// The key is present either way, with an explicit null for no icon. The text must be bare base64
// as raster returns it, since the prefix is added here.
vesmar_core::Json image_reply(const std::optional<std::string>& image) {
    vesmar_core::Json reply = vesmar_core::Json::object();
    reply["image"] =
        image ? vesmar_core::Json("data:image/png;base64," + *image) : vesmar_core::Json(nullptr);
    return reply;
}

} // namespace vesmar_app::service_icons
