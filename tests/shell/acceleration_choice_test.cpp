// The web view composites on the GPU only where the machine's GL is a GPU's.
#include "app/src/shell/acceleration_choice.h"

#include <gtest/gtest.h>

namespace {

using vesmar_app::shell::choose_compositing;
using vesmar_app::shell::Compositing;
using vesmar_app::shell::GlFacts;

// Any one of three facts is enough for Off: no display, a device marked as software, or a driver
// name that stands for software rendering. The table varies them separately, so dropping one of
// the checks makes at least one case fail.
TEST(AccelerationChoice, CompositesOnlyOnAGpu) {
    struct Case {
        const char* machine;
        GlFacts facts;
        Compositing expected;
    };
    // Neighbouring rows show which fact decides. The two zink rows differ only in the software
    // device flag, so that name alone settles nothing, whereas swrast without the flag must still
    // give Off. An empty driver name gives Off only in the row without a display; with one it
    // gives WebKitDefault.
    const Case cases[] = {
        {"no GL at all", {.display = false, .software_device = false, .driver = ""}, Compositing::Off},
        {"software GL on a display server",
         {.display = true, .software_device = true, .driver = "swrast"},
         Compositing::Off},
        {"software GL whose device does not say so",
         {.display = true, .software_device = false, .driver = "swrast"},
         Compositing::Off},
        {"software GL on a bare kernel display",
         {.display = true, .software_device = false, .driver = "kms_swrast"},
         Compositing::Off},
        {"a rasteriser named as the driver",
         {.display = true, .software_device = false, .driver = "llvmpipe"},
         Compositing::Off},
        {"a layered driver on a software device",
         {.display = true, .software_device = true, .driver = "zink"},
         Compositing::Off},
        {"a layered driver on a GPU",
         {.display = true, .software_device = false, .driver = "zink"},
         Compositing::WebKitDefault},
        {"an Intel GPU",
         {.display = true, .software_device = false, .driver = "iris"},
         Compositing::WebKitDefault},
        {"an AMD GPU",
         {.display = true, .software_device = false, .driver = "radeonsi"},
         Compositing::WebKitDefault},
        {"a virtual machine's GPU",
         {.display = true, .software_device = false, .driver = "virtio_gpu"},
         Compositing::WebKitDefault},
        {"a driver that tells no name",
         {.display = true, .software_device = false, .driver = ""},
         Compositing::WebKitDefault},
    };
    for (const Case& c : cases) {
        // A mismatch does not end the loop, so one run reports every machine that is judged
        // wrongly, by its label.
        EXPECT_EQ(choose_compositing(c.facts), c.expected) << c.machine;
    }
}

} // namespace
