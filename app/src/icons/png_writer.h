#pragma once
// An RGBA picture written as a PNG file with the encoder's default settings.

#include "app/src/icons/rgba.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vesmar_app::service_icons {

std::optional<std::vector<std::uint8_t>> encode_png(const Rgba& picture);

} // namespace vesmar_app::service_icons
