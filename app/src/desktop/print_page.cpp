/*
 * Asks the window to print, and gives a missing window and a print that did not start each its own
 * failure message.
 */
#include "app/src/desktop/print_page.h"

#include "app/src/messages/messages.h"
#include "app/src/platform/window.h"

namespace vesmar_app {

vesmar_core::Status print_page(platform::Window& window) {
    if (!window.exists()) {
        return vesmar_core::fail(messages::kWindowUnavailable);
    }
    if (!window.print()) {
        return vesmar_core::fail(messages::kPrintUnavailable);
    }
    return {};
}

} // namespace vesmar_app
