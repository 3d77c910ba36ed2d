#include "app/src/images/format.h"

#include <algorithm>
#include <array>

namespace vesmar_app::images {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at,
                 const std::array<std::uint8_t, N>& magic) {
    return bytes.size() >= at + N &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<long>(at));
}

constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The start of image and the first byte of the next marker.
constexpr std::array<std::uint8_t, 3> kJpeg{0xff, 0xd8, 0xff};
// A RIFF container ("RIFF", four bytes of length, then its form type).
constexpr std::array<std::uint8_t, 4> kRiff{'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> kWebp{'W', 'E', 'B', 'P'};

} // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, kPng)) {
        return Format::png;
    }
    if (starts_with(bytes, 0, kJpeg)) {
        return Format::jpeg;
    }
    if (starts_with(bytes, 0, kRiff) && starts_with(bytes, 8, kWebp)) {
        return Format::webp;
    }
    return std::nullopt;
}

} // namespace vesmar_app::images
