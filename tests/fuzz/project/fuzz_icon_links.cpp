// The link scanner of home pages: any page gives at most three links, each of them a URL that may be
// requested.
#include "app/src/icons/hosts.h"
#include "app/src/icons/links.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto page_url = vesmar_app::service_icons::parse_url("https://www.example.com/start/");
    const auto links = vesmar_app::service_icons::icon_links({data, size}, *page_url);
    if (links.size() > 3) {
        std::abort();
    }
    for (const auto& link : links) {
        if (!vesmar_app::service_icons::checked_url(link)) {
            std::abort();
        }
    }
    return 0;
}
