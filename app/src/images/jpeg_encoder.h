#pragma once
// A picture as a baseline JFIF file: the quality scales the example quantisation tables of the JPEG
// standard as the Independent JPEG Group's library does. No EXIF data and no colour profile are written.

#include "app/src/images/picture.h"
#include "vesmar-core/src/crypto/secret.h"

#include <cstddef>
#include <expected>

namespace vesmar_app::images {

enum class EncodeFailure {
    too_large, // the file would hold more than the bytes allowed; the work stopped there
    failed,
};

// The JPEG file of `picture` at `quality` (1 to 100), at most `max_bytes` long.
std::expected<vesmar_core::SecretBytes, EncodeFailure> encode_jpeg(const Picture& picture, int quality,
                                                                   std::size_t max_bytes);

} // namespace vesmar_app::images
