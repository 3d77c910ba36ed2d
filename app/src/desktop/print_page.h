#pragma once

#include "vesmar-core/src/messages/message.h"

namespace vesmar_app {

class App;

// Prints the page of the window `main`, as the page's own print function would.
vesmar_core::Status print_page(App& app);

} // namespace vesmar_app
