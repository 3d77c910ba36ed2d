// Our own reader of icon files: the directory, the entry it chooses and the BMP inside it. No file may
// make it read out of bounds, and a picture it gives back has the size its header announced.
#include "app/src/icons/ico.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entry = vesmar_app::service_icons::ico_entry({data, size});
    if (!entry || entry->png) {
        return 0;
    }
    const auto picture = vesmar_app::service_icons::decode_bmp_entry(*entry, 1024);
    if (picture && (picture->width != entry->width || picture->height != entry->height ||
                    picture->pixels.size() != std::size_t{picture->width} * picture->height * 4)) {
        std::abort();
    }
    return 0;
}
