#pragma once
// What the web view may not do: leave the app origin, open a second view, download, grant a permission,
// show more than editing actions in its context menu, open developer tools, or zoom.

#include <webkit2/webkit2.h>

namespace vesmar_app::shell {

// Settings and signal handlers on `view` (and its context, for downloads). Called once per view,
// before the first load.
void lock_down(WebKitWebView* view);

} // namespace vesmar_app::shell
