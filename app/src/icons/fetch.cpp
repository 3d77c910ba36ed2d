/*
 * Looks for a site's icon in three places: the touch icon at the root, the links in the home page,
 * then favicon.ico. Each candidate is downloaded and normalised by `try_image`, and the first to
 * pass both ends the search. All share one deadline, so a slow early candidate leaves less time
 * for later ones.
 */
#include "app/src/icons/fetch.h"

#include "app/src/icons/download.h"
#include "app/src/icons/links.h"
#include "app/src/icons/raster.h"

namespace vesmar_app::service_icons {
namespace {

std::optional<std::string> try_image(const WebUrl& url, const NetworkRules& rules,
                                     std::chrono::steady_clock::time_point deadline) {
    auto fetched = download(url, kMaxImageBody, false, rules, deadline);
    if (!fetched) {
        return std::nullopt;
    }
    auto image = raster(fetched->body);
    if (!image) {
        return std::nullopt;
    }
    return std::move(*image);
}

} // namespace

std::optional<std::string> fetch_icon(const std::string& host, const NetworkRules& rules,
                                      std::chrono::steady_clock::time_point deadline) {
    const auto base = parse_url("https://" + host + "/");
    if (!base) {
        return std::nullopt;
    }
    if (auto touch = parse_url("apple-touch-icon.png", &*base)) {
        if (auto image = try_image(*touch, rules, deadline)) {
            return image;
        }
    }
    if (auto home = download(*base, kMaxPageBody, true, rules, deadline)) {
        // Links are read against the address the page finally came from, while the two fixed names
        // stay on the original host.
        for (const auto& link : icon_links(home->body, home->url)) {
            if (auto image = try_image(link, rules, deadline)) {
                return image;
            }
        }
    }
    if (auto favicon = parse_url("favicon.ico", &*base)) {
        return try_image(*favicon, rules, deadline);
    }
    return std::nullopt;
}

} // namespace vesmar_app::service_icons
