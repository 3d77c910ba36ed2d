/*
 * Accepts one application identifier and answers every other, an empty one included, with the
 * build isolation message.
 */
#include "app/src/record/profile.h"

#include "app/src/messages/messages.h"

namespace vesmar_app::profile {

vesmar_core::Status validate_identifier(std::string_view identifier) {
    if (identifier != kReleaseIdentifier) {
        return vesmar_core::fail(messages::kBuildIsolation);
    }
    return {};
}

} // namespace vesmar_app::profile
