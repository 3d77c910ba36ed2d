#pragma once
// The web view's hardware-acceleration policy, chosen by the GL that the machine offers
// (acceleration_choice.h). WebKit's own switches for the user, WEBKIT_FORCE_COMPOSITING_MODE and
// WEBKIT_DISABLE_COMPOSITING_MODE, still win over the choice.

#include "app/src/shell/acceleration_choice.h"

#include <optional>
#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

// Reads what EGL tells of the GL behind `display`; nothing for a kind of display that EGL does not
// reach. Cheap once WebKit has set up its own EGL display on it, which it has when a web view exists:
// EGL hands out that same display again.
std::optional<GlFacts> read_gl_facts(GdkDisplay* display);

// Sets the policy on `view`'s settings. Called once, after the view is created and before its first
// load.
void choose_acceleration(WebKitWebView* view);

} // namespace vesmar_app::shell
