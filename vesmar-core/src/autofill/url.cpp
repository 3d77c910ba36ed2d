/*
 * Cuts an absolute URL into its scheme and, for the five schemes in the port table, its authority.
 * `parse` trims and strips the text, reads and lower-cases the scheme, and passes the rest to
 * `parse_authority`, which splits off user information and port and leaves the host to
 * `host::parse`. A URL of another scheme succeeds with no authority, so a caller has to test for
 * one before using it.
 */
#include "vesmar-core/src/autofill/url.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vesmar_core::autofill::url {
namespace {

struct SchemePort {
    std::string_view scheme;
    std::uint16_t port;
};
constexpr std::array<SchemePort, 5> kDefaultPorts = {{
    {"ftp", 21},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Takes digits only, so a sign or a space fails, while leading zeros do no harm: "00443" gives
// 443. The range test sits inside the loop so that a long run of digits stops before `value` can
// wrap. Empty text would give 0, which is why the caller tests for it first.
std::optional<std::uint16_t> port_number(std::string_view digits) {
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

// The authority of a scheme that has one, from just after "scheme:".
std::optional<Authority> parse_authority(std::string_view rest, std::uint16_t default_port) {
    // Any run of slashes, forward or backward, leads into the authority.
    const auto start = rest.find_first_not_of("/\\");
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    // A backslash ends the authority just as a slash does: in "example.com\@other" the host is
    // "example.com", and the "@" comes after the authority.
    const auto authority = rest.substr(0, rest.find_first_of("/?#\\"));

    // Only the last "@" ends the user information; earlier ones belong to it.
    Authority result;
    std::string_view host_and_port = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto user_info = authority.substr(0, at);
        // The first ":" separates the name from the password, so ":" alone gives neither.
        result.has_credentials = user_info.size() > (user_info.find(':') == std::string_view::npos ? 0 : 1);
        host_and_port = authority.substr(at + 1);
    }
    if (host_and_port.empty()) {
        return std::nullopt;
    }

    // A ":" inside brackets belongs to an IPv6 address.
    std::size_t colon = std::string_view::npos;
    // "[::1]:8443" splits at index 5, into "[::1]" and "8443"; a second ":" after the split stays
    // in the digits and makes the port fail.
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_and_port.size(); ++i) {
        const char c = host_and_port[i];
        if (c == '[') {
            in_brackets = true;
        } else if (c == ']') {
            in_brackets = false;
        } else if (c == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const auto host_text = host_and_port.substr(0, colon);
    if (host_text.empty()) {
        return std::nullopt;
    }
    auto host = host::parse(host_text);
    if (!host) {
        return std::nullopt;
    }
    result.host = std::move(*host);
    if (colon != std::string_view::npos) {
        const auto digits = host_and_port.substr(colon + 1);
        // A ":" with nothing after it counts as no port.
        if (!digits.empty()) {
            const auto port = port_number(digits);
            if (!port) {
                return std::nullopt;
            }
            // Dropping the default makes "https" with port 443 equal to "https" with none, while
            // port 80 under "https" is kept.
            if (*port != default_port) {
                result.port = *port;
            }
        }
    }
    return result;
}

} // namespace

std::string cleaned(std::string_view text) {
    // The cast matters: where `char` is signed, UTF-8 bytes from 0x80 up are negative and would be
    // trimmed as if they were controls.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    return out;
}

std::optional<Url> parse(std::string_view text) {
    const auto input = cleaned(text);
    if (input.empty() || !is_alpha(input.front())) {
        return std::nullopt;
    }
    std::size_t end = 1;
    while (end < input.size() && (is_alpha(input[end]) || is_digit(input[end]) || input[end] == '+' ||
                                  input[end] == '-' || input[end] == '.')) {
        ++end;
    }
    if (end == input.size() || input[end] != ':') {
        return std::nullopt; // no scheme, and there is no base URL to take one from
    }
    Url url;
    url.scheme = input.substr(0, end);
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto known = std::find_if(kDefaultPorts.begin(), kDefaultPorts.end(),
                                    [&](const SchemePort& entry) { return entry.scheme == url.scheme; });
    // "example.com:8443" ends up here, since a scheme may hold dots: its scheme is "example.com"
    // and it has no authority.
    if (known == kDefaultPorts.end()) {
        return url;
    }
    auto authority = parse_authority(std::string_view(input).substr(end + 1), known->port);
    if (!authority) {
        return std::nullopt;
    }
    url.authority = std::move(*authority);
    return url;
}

} // namespace vesmar_core::autofill::url
