#pragma once
// A picture file chosen by the user made into what an item keeps: a JPEG of at most 600,000 bytes and
// 2560 pixels a side, standing upright, in 8-bit RGB, that the vault core's item check accepts.

#include "app/src/images/picture.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesmar_app::record_images {

inline constexpr std::size_t kMaxPictureFileBytes = 16'000'000;
inline constexpr std::uint64_t kMaxPicturePixels = 32'000'000;
inline constexpr std::uint32_t kMaxDecodedSide = 16'000;
inline constexpr std::size_t kMaxDecoderMemory = 128'000'000;
inline constexpr std::uint32_t kMaxRecordSide = 2560;
inline constexpr std::size_t kMaxRecordJpegBytes = 600'000;
inline constexpr int kJpegQualities[] = {92, 86, 80, 72, 64, 52};

// {"data": base64 of the JPEG, "height", "mime": "image/jpeg", "width"}. Touches no state.
vesmar_core::Result<vesmar_core::Json> normalize(std::span<const std::uint8_t> bytes);

// The last step of `normalize`: the picture object of the first quality whose JPEG is small enough.
vesmar_core::Result<vesmar_core::Json> record_jpeg(const images::Picture& picture);

} // namespace vesmar_app::record_images
