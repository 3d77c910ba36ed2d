#include "app/src/shell/acceleration_choice.h"

#include <array>

namespace vesmar_app::shell {

namespace {

// The names that the GL drivers running on the CPU give: the software driver on a display server or
// on a bare kernel display, and the rasterisers behind it, should a driver name one of them.
constexpr std::array<std::string_view, 4> kSoftwareDrivers = {"swrast", "kms_swrast", "llvmpipe", "softpipe"};

} // namespace

bool is_software_driver(std::string_view driver) {
    for (const std::string_view name : kSoftwareDrivers) {
        if (driver == name) {
            return true;
        }
    }
    return false;
}

Compositing choose_compositing(const GlFacts& facts) {
    // Without GL there is nothing to composite with.
    if (!facts.display) {
        return Compositing::Off;
    }
    // A driver that cannot be told apart (another vendor's, or one layered on other drivers) is left
    // to WebKit unless its device says that it is software.
    if (facts.software_device || is_software_driver(facts.driver)) {
        return Compositing::Off;
    }
    return Compositing::WebKitDefault;
}

} // namespace vesmar_app::shell
