#pragma once
// Absolute URLs read as browsers read them, as far as their origin goes: the scheme, and for the schemes
// with an authority (http, https, ws, wss, ftp) the user information, host and port. The path, query and
// fragment matter only where they end the authority; they never make a URL fail.

#include "vesmar-core/src/autofill/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_core::autofill::url {

struct Authority {
    // A user name or a password was given (an empty pair, as in "https://:@host", is none).
    bool has_credentials = false;
    host::Host host;
    // Nothing for the scheme's default port.
    std::optional<std::uint16_t> port;
};

struct Url {
    std::string scheme; // lower case
    // Read only for the schemes with an authority, other than "file".
    std::optional<Authority> authority;
};

// What a browser does to a typed or pasted address before it reads it: controls and spaces around it go,
// and tabs and line breaks anywhere in it.
std::string cleaned(std::string_view text);

// Nothing when the text is no absolute URL. The text is UTF-8.
std::optional<Url> parse(std::string_view text);

} // namespace vesmar_core::autofill::url
