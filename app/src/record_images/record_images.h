#pragma once
// The picture stored inside an item, chosen in a native dialog and normalised (record_images/normalize.h)
// before the page gets it. Nothing is stored here: the page keeps the picture with the item.

#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <string>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_app::record_images {

// {"cancelled": true} or {"image": the picture}. Runs on the pool for blocking work.
vesmar_core::Result<vesmar_core::Json> choose_record_image(App& app, std::string session_id);

} // namespace vesmar_app::record_images
