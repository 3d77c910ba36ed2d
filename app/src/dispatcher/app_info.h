#pragma once
// What the page learns about the program before anything else: its name, version, language and the
// facilities this edition offers.

#include "vesmar-core/src/formats/json.h"

namespace vesmar_app {

class App;

vesmar_core::Json app_info(const App& app);
vesmar_core::Json device_status();

} // namespace vesmar_app
