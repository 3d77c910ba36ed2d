#include "app/src/record_images/normalize.h"

#include "app/src/images/area_average.h"
#include "app/src/images/decoder.h"
#include "app/src/images/format.h"
#include "app/src/images/jpeg_encoder.h"
#include "app/src/images/orientation.h"
#include "app/src/messages/messages.h"
#include "vesmar-core/src/formats/base64.h"

namespace vesmar_app::record_images {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

// Decodes into `sink` and answers its picture, or nothing when the pixels could not be read.
template <class Sink> std::optional<images::Picture> decode_into(images::Decoder& decoder, Sink sink) {
    constexpr images::Limits kLimits{kMaxDecodedSide, kMaxDecoderMemory};
    if (!decoder.decode(kLimits, sink) || !sink.complete()) {
        return std::nullopt;
    }
    return sink.take();
}

} // namespace

Result<Json> record_jpeg(const images::Picture& picture) {
    for (const int quality : kJpegQualities) {
        auto jpeg = images::encode_jpeg(picture, quality, kMaxRecordJpegBytes);
        if (jpeg) {
            Json image = Json::object();
            image["data"] = vesmar_core::encode_base64_secure(jpeg->span());
            image["height"] = picture.height;
            image["mime"] = "image/jpeg";
            image["width"] = picture.width;
            return image;
        }
        if (jpeg.error() == images::EncodeFailure::failed) {
            return fail(messages::kPictureNotProcessed);
        }
    }
    return fail(messages::kPictureTooLargeForRecord);
}

Result<Json> normalize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxPictureFileBytes) {
        return fail(messages::kPictureOver16MB);
    }
    const auto format = images::sniff(bytes);
    if (!format) {
        return fail(messages::kPictureFormat);
    }
    const auto decoder = images::open_decoder(*format, bytes);
    if (!decoder) {
        return fail(messages::kPictureUnreadable);
    }
    const std::uint32_t width = decoder->width();
    const std::uint32_t height = decoder->height();
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPicturePixels) {
        return fail(messages::kPictureTooManyPixels);
    }
    // The decoders hold to this limit too; checked here first because the reduction's tables are
    // made to the source's size before the first row is decoded.
    if (width > kMaxDecodedSide || height > kMaxDecodedSide) {
        return fail(messages::kPictureUnreadable);
    }
    const std::uint16_t orientation = decoder->orientation();
    // Reduced in the stored orientation and turned afterwards: the same pixels as turning first, since
    // the bound is a square, but only the small picture is ever copied whole.
    const auto [target_width, target_height] = images::fit_within(width, height, kMaxRecordSide);
    std::optional<images::Picture> picture;
    if (target_width == width && target_height == height) {
        picture = decode_into(*decoder, images::Collect(width, height));
    } else {
        picture = decode_into(*decoder, images::AreaAverage(width, height, target_width, target_height));
    }
    if (!picture) {
        return fail(messages::kPictureUnreadable);
    }
    return record_jpeg(images::orient(std::move(*picture), orientation));
}

} // namespace vesmar_app::record_images
