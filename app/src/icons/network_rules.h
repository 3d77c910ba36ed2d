#pragma once
// What icon downloads may reach: how a name is resolved, which addresses may be connected to, which
// root authorities are trusted and on which port a connection is made. The program only ever uses the
// production rules; a test build swaps in its own to reach a server on the loopback interface, and
// nothing read from the environment or a file can change them.

#include "app/src/icons/hosts.h"
#include "vesmar-core/src/messages/message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::service_icons {

struct NetworkRules {
    // The addresses of `host`, within `limit`.
    std::function<vesmar_core::Result<std::vector<IpAddress>>(const std::string& host,
                                                              std::chrono::milliseconds limit)>
        resolve;
    std::function<bool(const IpAddress&)> allowed;
    // PEM text of the trusted roots.
    std::string_view roots;
    std::uint16_t port = 443;
    // Called with every address a connection is about to be opened to, before it is vetted.
    std::function<void(const IpAddress&)> connecting;

    static NetworkRules production();
};

} // namespace vesmar_app::service_icons
