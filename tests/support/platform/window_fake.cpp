/*
 * Counts print requests, refusing them while the window does not exist.
 */
#include "tests/support/platform/window_fake.h"

namespace vesmar_app::platform {

bool FakeWindow::print() {
    if (!exists()) {
        return false;
    }
    ++prints_;
    return true;
}

} // namespace vesmar_app::platform
