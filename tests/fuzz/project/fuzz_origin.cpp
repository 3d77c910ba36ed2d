// No text, however malformed, may crash the reading of a URL or make it read out of bounds. What it does
// give must be a settled origin: read again, strictly or leniently, an origin is its own origin. The same
// bytes also go through the reader of AutoFill's item view.
#include "vesmar-core/src/autofill/autofill.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check_origin(std::string_view text, bool lenient) {
    const auto origin = vesmar_core::autofill::https_origin(text, lenient);
    if (!origin) {
        return;
    }
    if (!origin->starts_with("https://") || vesmar_core::autofill::https_origin(*origin, false) != origin ||
        vesmar_core::autofill::https_origin(*origin, true) != origin) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_origin(text, false);
    check_origin(text, true);
    (void)vesmar_core::autofill::AutoFillEntries::from_text(text);
    return 0;
}
