#pragma once
// The icon links of a site's home page: found by two fixed patterns (never by a parser of the page),
// scored by their declared size and kind, cut to the best three.

#include "app/src/icons/web_url.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vesmar_app::service_icons {

inline constexpr std::size_t kMaxLinkTags = 64;
inline constexpr std::size_t kMaxLinkCandidates = 3;

// At most three URLs, best first; `page_url` is the final URL of the page download.
std::vector<WebUrl> icon_links(std::span<const std::uint8_t> page, const WebUrl& page_url);

} // namespace vesmar_app::service_icons
