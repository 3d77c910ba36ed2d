#pragma once
// The host of a URL whose scheme has an authority (http, https, ws, wss, ftp), parsed and written out as
// browsers do: a domain comes out in lower case and in its ASCII form, an IPv4 address given in any of
// the decimal, octal, hexadecimal or short forms comes out dotted, and an IPv6 address comes out in its
// shortest form. Two texts that name the same host therefore yield the same bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesmar_core::autofill::host {

struct Domain {
    std::string ascii;
    bool operator==(const Domain&) const = default;
};
struct Ipv4 {
    std::uint32_t address = 0;
    bool operator==(const Ipv4&) const = default;
};
struct Ipv6 {
    std::array<std::uint16_t, 8> pieces{};
    bool operator==(const Ipv6&) const = default;
};

using Host = std::variant<Domain, Ipv4, Ipv6>;

// The host text as it stands between the authority's "@" and its port, not yet percent-decoded; nothing
// when it names no valid host.
std::optional<Host> parse(std::string_view input);

// The host as an origin writes it: an IPv6 address in brackets.
std::string serialize(const Host& host);

} // namespace vesmar_core::autofill::host
