#pragma once
// One HTTPS GET of an icon or a home page, with redirects followed by hand: every hop is vetted from
// scratch (the URL rules, a resolution of our own whose every address must be public, a connection
// pinned to exactly those addresses) and the body is held to its limit while it is read.

#include "app/src/icons/network_rules.h"
#include "app/src/icons/web_url.h"
#include "vesmar-core/src/messages/message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesmar_app::service_icons {

inline constexpr std::size_t kMaxPageBody = 192'000;

struct Download {
    std::vector<std::uint8_t> body;
    WebUrl url; // of the last request, after redirects
};

// `page`: a home page, cut at its limit, instead of an image, refused past it. Nothing of the download
// outlives `deadline`.
vesmar_core::Result<Download> download(WebUrl url, std::size_t limit, bool page, const NetworkRules& rules,
                                       std::chrono::steady_clock::time_point deadline);

} // namespace vesmar_app::service_icons
