#pragma once
// Which names and addresses icon work may ever contact: the hosts that are acceptable at all, the host
// of a vault item, the addresses that may be connected to and the URLs that may be requested.

#include "app/src/icons/web_url.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesmar_app::service_icons {

// Lower-case ASCII letters, digits, hyphens and dots in DNS labels, with a last label that names no
// special-use network, and no IP address.
bool valid_host(std::string_view host);

// The host of one item of the decrypted item list: from its web address, else from the brand table by
// its service or title. Nothing when it has none.
std::optional<std::string> entry_host(const vesmar_core::Json& item);

// The brand table compiled into the program (service-brands.json), as text.
std::string_view service_brands_json();

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Whether the address is a public one that may be connected to.
bool public_ip(const IpAddress& address);

// The URL itself when it may be requested: https on port 443 to a valid domain, without credentials.
vesmar_core::Result<WebUrl> checked_url(WebUrl url);

} // namespace vesmar_app::service_icons
