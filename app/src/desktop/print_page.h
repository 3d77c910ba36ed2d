#pragma once

#include "vesmar-core/src/messages/message.h"

namespace vesmar_app {

namespace platform {
class Window;
} // namespace platform

// Prints the page of the window `main`, as the page's own print function would.
vesmar_core::Status print_page(platform::Window& window);

} // namespace vesmar_app
