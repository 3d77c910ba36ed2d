#pragma once
// The first frame of a GIF through giflib, laid on its transparent logical screen.

#include "app/src/icons/rgba.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vesmar_app::service_icons {

// The logical screen's width and height, read from the header alone.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gif_size(std::span<const std::uint8_t> bytes);

// Nothing when the file is damaged, or its screen is wider or taller than `max_side`.
std::optional<Rgba> decode_gif(std::span<const std::uint8_t> bytes, std::uint32_t max_side);

} // namespace vesmar_app::service_icons
