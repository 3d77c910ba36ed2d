#pragma once
// Service icons as the host sees them: the icon access state and the three icon commands.

#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <semaphore>
#include <string>
#include <variant>

namespace vesmar_app {
class App;
} // namespace vesmar_app

namespace vesmar_app::service_icons {

inline constexpr std::ptrdiff_t kConcurrentRequests = 3;

struct IconAccess {
    // Icon requests at a time.
    std::counting_semaphore<kConcurrentRequests> requests{kConcurrentRequests};
    // Serialises writes of the icon cache and of the setting file.
    Poisonable<std::monostate> writes;
};

// Icon fetching is on unless `service-icons-setting.json` says otherwise.
vesmar_core::Result<vesmar_core::Json> service_icon_status(const App& app);
vesmar_core::Result<vesmar_core::Json> set_service_icons(App& app, bool enabled);
vesmar_core::Result<vesmar_core::Json> get_service_icon(App& app, std::string session_id, std::string host);

} // namespace vesmar_app::service_icons
