#pragma once
// The application identifier of the release build. Every private file lies under it, so a build
// under any other identifier must never run as the real program.

#include "vesmar-core/src/messages/message.h"

#include <string_view>

namespace vesmar_app::profile {

inline constexpr std::string_view kReleaseIdentifier = "nl.vesmar.desktop";

// Succeeds only for the release identifier, byte for byte and in length.
vesmar_core::Status validate_identifier(std::string_view identifier);

} // namespace vesmar_app::profile
