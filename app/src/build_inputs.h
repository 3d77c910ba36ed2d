#pragma once
// The configuration, permission list and asset table compiled into this build. The window and the
// test host both start from here, so that the test host runs with exactly what the window runs with.

#include "app/src/app.h"

namespace vesmar_app {

Inputs build_inputs();

} // namespace vesmar_app
