// JPEG through libjpeg-turbo's classic interface (the calls themselves sit in jpeg_library.c). The rows
// go to the sink as they are decoded; only a progressive file needs whole-picture buffers inside
// libjpeg, and those are held to the memory limit.
#include "app/src/images/decoder.h"
#include "app/src/images/exif_orientation.h"
#include "app/src/images/jpeg_library.h"
#include "vesmar-core/src/crypto/secret.h"

namespace vesmar_app::images {
namespace {

class JpegDecoder final : public Decoder {
public:
    JpegDecoder(vesmar_jpeg_reader* reader, const vesmar_jpeg_header& header)
        : reader_(reader), header_(header) {}
    ~JpegDecoder() override { vesmar_jpeg_close(reader_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    std::uint32_t width() const override { return header_.width; }
    std::uint32_t height() const override { return header_.height; }

    std::uint16_t orientation() override {
        return header_.exif == nullptr ? 1 : exif_orientation({header_.exif, header_.exif_size});
    }

    bool decode(const Limits& limits, RowSink& sink) override;

private:
    struct Rows {
        RowSink& sink;
        vesmar_core::SecretBytes rgb;
    };
    static int take_row(void* context, const std::uint8_t* row, std::size_t size, int components,
                        int inverted);

    vesmar_jpeg_reader* reader_;
    vesmar_jpeg_header header_;
};

// CMYK as printers mean it: each ink takes away from white. Files stored the Adobe way keep the inks
// inverted (255 is no ink).
int JpegDecoder::take_row(void* context, const std::uint8_t* row, std::size_t size, int components,
                          int inverted) {
    auto& rows = *static_cast<Rows*>(context);
    if (components == 3) {
        rows.sink.take_row({row, size});
        return 0;
    }
    if (components != 4 || size / 4 * kChannels != rows.rgb.size()) {
        return 1;
    }
    std::uint8_t* out = rows.rgb.data();
    for (std::size_t x = 0; x < size / 4; ++x) {
        const std::uint8_t* ink = row + x * 4;
        const unsigned k = inverted ? ink[3] : 255U - ink[3];
        for (std::size_t c = 0; c < kChannels; ++c) {
            const unsigned clear = inverted ? ink[c] : 255U - ink[c];
            out[x * kChannels + c] = static_cast<std::uint8_t>((clear * k + 127) / 255);
        }
    }
    rows.sink.take_row(rows.rgb.span());
    return 0;
}

bool JpegDecoder::decode(const Limits& limits, RowSink& sink) {
    if (header_.width > limits.max_side || header_.height > limits.max_side) {
        return false;
    }
    Rows rows{sink, vesmar_core::SecretBytes(std::size_t{header_.width} * kChannels)};
    return vesmar_jpeg_decode(reader_, static_cast<long>(limits.max_memory), take_row, &rows) == 0;
}

} // namespace

std::unique_ptr<Decoder> open_jpeg(std::span<const std::uint8_t> bytes) {
    vesmar_jpeg_header header{};
    vesmar_jpeg_reader* reader = vesmar_jpeg_open(bytes.data(), bytes.size(), &header);
    if (reader == nullptr) {
        return nullptr;
    }
    return std::make_unique<JpegDecoder>(reader, header);
}

} // namespace vesmar_app::images
