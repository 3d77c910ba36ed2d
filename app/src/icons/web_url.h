#pragma once
// The URLs that icon downloads meet: absolute ones and references resolved against the URL of the
// request or page they came from, read as browsers read them for the schemes with an authority. Only what
// a request needs is kept: the fragment never leaves the program and is dropped.

#include "vesmar-core/src/autofill/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::service_icons {

struct WebUrl {
    std::string scheme; // lower case
    // Only the schemes with an authority (http, https, ws, wss, ftp) have the members below; a URL of
    // any other scheme is kept with its scheme alone, which no icon rule accepts.
    std::optional<vesmar_core::autofill::host::Host> host;
    bool has_credentials = false;
    std::optional<std::uint16_t> port; // nothing for the scheme's default port
    std::string path;                  // "/" and on, percent-encoded, without dot segments
    std::optional<std::string> query;  // without its "?"

    // The text form without the fragment, as a request names the URL.
    std::string href() const;
};

// `text` (UTF-8) read on its own, or as a reference against `base`. Nothing when it does not parse.
std::optional<WebUrl> parse_url(std::string_view text, const WebUrl* base = nullptr);

} // namespace vesmar_app::service_icons
