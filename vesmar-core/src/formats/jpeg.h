#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vesmar_core {

// (width, height) from the first baseline, extended or progressive frame header (C0, C1, C2) before the
// first scan, or nothing.
std::optional<std::pair<std::uint16_t, std::uint16_t>> jpeg_dimensions(std::span<const std::uint8_t> bytes);

} // namespace vesmar_core
