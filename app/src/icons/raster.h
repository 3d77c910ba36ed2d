#pragma once
// Whatever a website serves as its icon, the page only ever gets one kind of picture: a PNG of at most
// 256 by 256 pixels in 8-bit RGBA. This is the one judge of a downloaded body: the content type that a
// server claims is never looked at.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesmar_app::service_icons {

inline constexpr std::size_t kMaxImageBody = 512'000;
inline constexpr std::size_t kMaxIconPng = 300'000;

// The standard base64 text of the normalised PNG, or "Het diensticoon is niet beschikbaar.".
vesmar_core::Result<std::string> raster(std::span<const std::uint8_t> body);

// {"image": "data:image/png;base64,..."} or {"image": null}.
vesmar_core::Json image_reply(const std::optional<std::string>& image);

// Whether the bytes begin as a PNG file does.
bool looks_like_png(std::span<const std::uint8_t> bytes);

} // namespace vesmar_app::service_icons
