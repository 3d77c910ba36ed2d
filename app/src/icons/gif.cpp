/*
 * Reads a GIF from memory: `gif_size` takes the screen size straight from the header, `decode_gif`
 * has giflib unpack the picture. The decoder walks the records in file order, remembers the
 * transparent index from a graphics control extension, and paints the first frame onto a blank
 * screen. It returns right after that frame, so later ones are never read.
 */
#include "app/src/icons/gif.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <vector>

namespace vesmar_app::service_icons {
namespace {

struct Input {
    std::span<const std::uint8_t> bytes;
    // Never passes the end of `bytes`, which keeps the subtraction in `read_input` from wrapping.
    std::size_t at = 0;
};

// Gives out what is left when less than `wanted` remains; giflib takes the short count as a failed
// read, so a truncated file ends in an error.
int read_input(GifFileType* file, GifByteType* into, int wanted) {
    auto& input = *static_cast<Input*>(file->UserData);
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(wanted, 0)), input.bytes.size() - input.at);
    std::memcpy(into, input.bytes.data() + input.at, count);
    input.at += count;
    return static_cast<int>(count);
}

struct Closer {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

// The rows of an interlaced frame arrive in four passes.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

} // namespace

// Two little-endian 16-bit numbers follow the six signature bytes: 0x2c 0x01 reads as 300. The
// signature itself is not checked.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gif_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 10) {
        return std::nullopt;
    }
    return std::pair{std::uint32_t{bytes[6]} | (std::uint32_t{bytes[7]} << 8),
                     std::uint32_t{bytes[8]} | (std::uint32_t{bytes[9]} << 8)};
}

std::optional<Rgba> decode_gif(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    Input input{bytes};
    int error = 0;
    std::unique_ptr<GifFileType, Closer> file(DGifOpen(&input, read_input, &error));
    if (!file) {
        return std::nullopt;
    }
    const auto width = static_cast<std::uint32_t>(std::max(file->SWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(file->SHeight, 0));
    // Refused before any picture is allocated, so `max_side` also bounds the memory used.
    if (width == 0 || height == 0 || width > max_side || height > max_side) {
        return std::nullopt;
    }
    // No colour index equals this value, so without a control extension nothing is skipped as
    // transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file.get(), &record) != GIF_OK) {
            return std::nullopt;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return std::nullopt; // no frame at all
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(file.get(), &code, &data) != GIF_OK) {
                return std::nullopt;
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && data != nullptr) {
                GraphicsControlBlock control{};
                // giflib puts a block's length in its first byte and the content after it. If
                // several control blocks come before the frame, the last one read counts.
                if (DGifExtensionToGCB(data[0], data + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
            }
            // The remaining blocks of an extension have to be read through, or the next record
            // would be looked for in the middle of them.
            while (data != nullptr) {
                if (DGifGetExtensionNext(file.get(), &data) != GIF_OK) {
                    return std::nullopt;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            return std::nullopt;
        }
        if (DGifGetImageDesc(file.get()) != GIF_OK) {
            return std::nullopt;
        }
        const GifImageDesc& frame = file->Image;
        // A frame's own colour table takes precedence over the shared one; with neither, the
        // indices have no meaning.
        const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : file->SColorMap;
        if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0 ||
            frame.Width > static_cast<int>(max_side) || frame.Height > static_cast<int>(max_side)) {
            return std::nullopt;
        }
        Rgba picture = Rgba::blank(width, height);
        vesmar_core::SecretBytes line(static_cast<std::size_t>(frame.Width));
        for (const int y : row_order(frame.Height, frame.Interlace)) {
            // Lines come in file order, so a row that falls outside the screen must still be read
            // to reach the next one.
            if (DGifGetLine(file.get(), line.data(), frame.Width) != GIF_OK) {
                return std::nullopt;
            }
            const long target_y = long{frame.Top} + y;
            if (target_y < 0 || target_y >= static_cast<long>(height)) {
                continue; // a frame may reach past the screen; what lies outside is not shown
            }
            for (int x = 0; x < frame.Width; ++x) {
                const long target_x = long{frame.Left} + x;
                const int index = line.data()[x];
                // Skipped pixels stay as `blank` left them. The last test keeps an index beyond a
                // short colour table from reading past its end.
                if (target_x < 0 || target_x >= static_cast<long>(width) || index == transparent ||
                    index >= colours->ColorCount) {
                    continue;
                }
                // Four bytes a pixel, row by row: on a screen 16 wide, column 3 of row 2 starts at
                // (2 * 16 + 3) * 4 = 140.
                std::uint8_t* pixel =
                    picture.pixels.data() +
                    (static_cast<std::size_t>(target_y) * width + static_cast<std::size_t>(target_x)) * 4;
                pixel[0] = colours->Colors[index].Red;
                pixel[1] = colours->Colors[index].Green;
                pixel[2] = colours->Colors[index].Blue;
                pixel[3] = 0xff;
            }
        }
        return picture;
    }
}

} // namespace vesmar_app::service_icons
