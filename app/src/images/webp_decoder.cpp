// WebP through libwebp and its demuxer: the canvas size is the header, the EXIF chunk gives the
// orientation, and the first frame (of an animation, or the only one) is decoded into our own buffer.
#include "app/src/images/decoder.h"
#include "app/src/images/exif_orientation.h"
#include "vesmar-core/src/crypto/secret.h"

#include <algorithm>
#include <webp/decode.h>
#include <webp/demux.h>

namespace vesmar_app::images {
namespace {

class WebpDecoder final : public Decoder {
public:
    explicit WebpDecoder(WebPDemuxer* demux)
        : demux_(demux), width_(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH)),
          height_(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT)) {}
    ~WebpDecoder() override { WebPDemuxDelete(demux_); }
    WebpDecoder(const WebpDecoder&) = delete;
    WebpDecoder& operator=(const WebpDecoder&) = delete;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    std::uint16_t orientation() override {
        WebPChunkIterator chunk{};
        std::uint16_t orientation = 1;
        if (WebPDemuxGetChunk(demux_, "EXIF", 1, &chunk) != 0) {
            orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
        }
        WebPDemuxReleaseChunkIterator(&chunk);
        return orientation;
    }

    bool decode(const Limits& limits, RowSink& sink) override;

private:
    WebPDemuxer* demux_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// Frame 1 decoded into `into` (RGB, `width` x `height`), or false.
bool decode_frame(const WebPData& frame, std::uint32_t width, std::uint32_t height,
                  vesmar_core::SecretBytes& into) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        return false;
    }
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = into.data();
    config.output.u.RGBA.stride = static_cast<int>(width * kChannels);
    config.output.u.RGBA.size = into.size();
    const bool decoded = WebPDecode(frame.bytes, frame.size, &config) == VP8_STATUS_OK &&
                         config.output.width == static_cast<int>(width) &&
                         config.output.height == static_cast<int>(height);
    WebPFreeDecBuffer(&config.output);
    return decoded;
}

bool WebpDecoder::decode(const Limits& limits, RowSink& sink) {
    if (width_ == 0 || height_ == 0 || width_ > limits.max_side || height_ > limits.max_side) {
        return false;
    }
    WebPIterator frame{};
    if (WebPDemuxGetFrame(demux_, 1, &frame) == 0) {
        WebPDemuxReleaseIterator(&frame);
        return false;
    }
    const auto fx = static_cast<std::size_t>(frame.x_offset);
    const auto fy = static_cast<std::size_t>(frame.y_offset);
    const auto fw = static_cast<std::uint32_t>(frame.width);
    const auto fh = static_cast<std::uint32_t>(frame.height);
    const bool whole = fx == 0 && fy == 0 && fw == width_ && fh == height_;
    WebPBitstreamFeatures features{};
    const std::size_t canvas = std::size_t{width_} * height_ * kChannels;
    const std::size_t own = std::size_t{fw} * fh * kChannels;
    bool decoded = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK &&
                   fx + fw <= width_ && fy + fh <= height_;
    // A lossless frame is first decoded by libwebp into a picture-sized buffer of its own (four bytes a
    // pixel), which counts against the limit with ours.
    const std::size_t internal = features.format == 2 ? std::size_t{fw} * fh * 4 : 0;
    decoded = decoded && (whole ? canvas : canvas + own) + internal <= limits.max_memory;
    vesmar_core::SecretBytes pixels;
    if (decoded) {
        pixels = vesmar_core::SecretBytes(canvas);
        if (whole) {
            decoded = decode_frame(frame.fragment, fw, fh, pixels);
        } else {
            // A first frame smaller than the canvas lies on a transparent canvas, whose colour is black.
            vesmar_core::SecretBytes part(own);
            decoded = decode_frame(frame.fragment, fw, fh, part);
            for (std::size_t y = 0; decoded && y < fh; ++y) {
                std::copy_n(part.data() + y * fw * kChannels, fw * kChannels,
                            pixels.data() + ((fy + y) * width_ + fx) * kChannels);
            }
        }
    }
    WebPDemuxReleaseIterator(&frame);
    if (!decoded) {
        return false;
    }
    const std::size_t stride = std::size_t{width_} * kChannels;
    for (std::size_t y = 0; y < height_; ++y) {
        sink.take_row(pixels.span().subspan(y * stride, stride));
    }
    return true;
}

} // namespace

std::unique_ptr<Decoder> open_webp(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return nullptr;
    }
    return std::make_unique<WebpDecoder>(demux);
}

} // namespace vesmar_app::images
