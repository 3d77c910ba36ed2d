#pragma once
// The fixed order in which the icon candidates of a site are tried, under one overall deadline.

#include "app/src/icons/network_rules.h"

#include <chrono>
#include <optional>
#include <string>

namespace vesmar_app::service_icons {

inline constexpr std::chrono::seconds kFetchLimit{15};

// The base64 of the normalised PNG of the first candidate that downloads and normalises, or nothing.
std::optional<std::string> fetch_icon(const std::string& host, const NetworkRules& rules,
                                      std::chrono::steady_clock::time_point deadline);

} // namespace vesmar_app::service_icons
