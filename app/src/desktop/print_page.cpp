#include "app/src/desktop/print_page.h"

#include "app/src/dispatcher/app.h"
#include "app/src/messages/messages.h"

namespace vesmar_app {

vesmar_core::Status print_page(App& app) {
    if (!app.platform.window.exists()) {
        return vesmar_core::fail(messages::kWindowUnavailable);
    }
    if (!app.platform.window.print()) {
        return vesmar_core::fail(messages::kPrintUnavailable);
    }
    return {};
}

} // namespace vesmar_app
