// However an EXIF block lies about its offsets and counts, reading its orientation stays inside the
// block and answers one of the eight orientations; the JPEG prefix in front changes nothing.
#include "app/src/images/exif_orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint16_t orientation = vesmar_app::images::exif_orientation({data, size});
    if (orientation < 1 || orientation > 8) {
        std::abort();
    }
    std::vector<std::uint8_t> prefixed{'E', 'x', 'i', 'f', 0, 0};
    if (size >= prefixed.size() && std::equal(prefixed.begin(), prefixed.end(), data)) {
        return 0; // only one prefix is taken off
    }
    prefixed.insert(prefixed.end(), data, data + size);
    if (vesmar_app::images::exif_orientation(prefixed) != orientation) {
        std::abort();
    }
    return 0;
}
