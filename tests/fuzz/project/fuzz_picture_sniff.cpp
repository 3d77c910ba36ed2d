// Telling a picture's format by its first bytes must read no further than the bytes it is given, and
// may only name a format whose signature is really there.
#include "app/src/images/format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vesmar_app::images::Format;
    const auto format = vesmar_app::images::sniff({data, size});
    if (!format) {
        return 0;
    }
    const bool there =
        (*format == Format::png && size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) ||
        (*format == Format::jpeg && size >= 3 && std::memcmp(data, "\xff\xd8\xff", 3) == 0) ||
        (*format == Format::webp && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 &&
         std::memcmp(data + 8, "WEBP", 4) == 0);
    if (!there) {
        std::abort();
    }
    return 0;
}
