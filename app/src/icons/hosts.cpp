/*
 * Decides which host a vault entry's icon belongs to, and which names, URLs and addresses may be
 * contacted at all. `entry_host` takes the host from the entry's own address or, without one,
 * looks up a brand in the built-in table. `valid_host` is the shared name rule: hosts taken from
 * addresses pass through it, and so does each URL given to `checked_url`. `public_ip` judges the
 * addresses a name resolves to.
 */
#include "app/src/icons/hosts.h"

#include "app/src/icons/service_brands.h"
#include "app/src/messages/messages.h"

#include <algorithm>
#include <arpa/inet.h>

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::Json;
namespace host = vesmar_core::autofill::host;

// Compared only with the last label as a whole: "printer.local" is refused, "local.com" is not.
constexpr std::array<std::string_view, 11> kSpecialUseLabels = {
    "lan",     "home",    "arpa",     "test",      "local",       "onion",
    "invalid", "example", "internal", "localhost", "localdomain",
};

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool parses_as_ip(std::string_view host_text) {
    const std::string text(host_text);
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

// Unicode white space at either end of a UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) {
    // The characters with the White_Space property, in UTF-8.
    constexpr std::array<std::string_view, 25> kSpaces = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
        "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
        "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
        "\xe3\x80\x80",
    };
    // Repeats until a whole pass removes nothing, since one kind of space can hide another that
    // stands earlier in the table. With a space and then a tab in front, the first pass takes the
    // space and the second the tab.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (auto space : kSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// The view points into `object` and is valid only as long as that is unchanged. A missing member
// and an empty one look alike here; `has_text_member` tells them apart.
std::string_view text_member(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    const auto& text = found->get_ref<const vesmar_core::SecureString&>();
    return {text.data(), text.size()};
}

bool has_text_member(const Json& object, std::string_view name) {
    if (!object.is_object()) {
        return false;
    }
    const auto found = object.find(name);
    return found != object.end() && found->is_string();
}

std::optional<std::string> host_of_address(std::string_view address) {
    const std::string text = address.find("://") == std::string_view::npos ? "https://" + std::string(address)
                                                                           : std::string(address);
    auto url = parse_url(text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->has_credentials || !url->host) {
        return std::nullopt;
    }
    const auto* domain = std::get_if<host::Domain>(&*url->host);
    if (domain == nullptr) {
        return std::nullopt;
    }
    std::string name = domain->ascii;
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (name.size() >= 4 && name.starts_with("www.")) {
        name.erase(0, 4);
    }
    if (!valid_host(name)) {
        return std::nullopt;
    }
    return name;
}

// `brands` must be an object. The label is reduced to lower-case ASCII letters and digits, so "My
// Shop!" looks up "myshop"; a label with none of these gives nothing.
std::optional<std::string> brand_domain(const Json& brands, std::string_view label) {
    vesmar_core::SecureString key;
    for (char c : label) {
        if (is_ascii_alnum(c)) {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    const auto found = brands.find(key);
    if (key.empty() || found == brands.end() || !found->is_string()) {
        return std::nullopt;
    }
    const auto& domain = found->get_ref<const vesmar_core::SecureString&>();
    return std::string(domain.data(), domain.size());
}

// `network` must have its bits after the prefix at zero, or nothing matches. For 10 bits the mask
// is 0xffc00000, so 0x64410203 becomes 0x64400000 and lies in that range. Zero bits are handled
// apart because shifting a 32-bit value by 32 is undefined.
bool in_v4(const Ipv4Address& a, std::uint32_t network, unsigned bits) {
    const std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                                (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (value & mask) == network;
}

// Compares byte by byte, with bytes missing from `prefix` taken as zero. 23 bits are used up as 8,
// 8 and 7, the last under the mask 0xfe.
bool in_v6(const Ipv6Address& a, std::initializer_list<std::uint8_t> prefix, unsigned bits) {
    Ipv6Address network{};
    std::copy(prefix.begin(), prefix.end(), network.begin());
    for (unsigned i = 0; i < 16 && bits > 0; ++i) {
        const unsigned take = std::min(bits, 8U);
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - take));
        if ((a[i] & mask) != (network[i] & mask)) {
            return false;
        }
        bits -= take;
    }
    return true;
}

} // namespace

// Expects a name already in lower case and ASCII, and refuses upper case instead of folding it, so
// one host has one spelling. A dot at either end or two in a row produce an empty label and fail.
bool valid_host(std::string_view host_text) {
    if (host_text.size() < 4 || host_text.size() > 253) {
        return false;
    }
    if (std::any_of(host_text.begin(), host_text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return false;
    }
    if (host_text.find('.') == std::string_view::npos || parses_as_ip(host_text)) {
        return false;
    }
    std::string_view last;
    for (std::string_view rest = host_text;;) {
        const auto dot = rest.find('.');
        const auto label = rest.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_alnum(c) || c == '-'; })) {
            return false;
        }
        last = label;
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return std::find(kSpecialUseLabels.begin(), kSpecialUseLabels.end(), last) == kSpecialUseLabels.end();
}

std::string_view service_brands_json() {
    return kServiceBrands;
}

std::optional<std::string> entry_host(const Json& item) {
    const auto address = trim_unicode_space(text_member(item, "url"));
    // An address that is present decides alone: if it yields no host, the entry gets none, and the
    // brand table is not asked.
    if (!address.empty()) {
        return host_of_address(address);
    }
    const auto type = text_member(item, "type");
    if (type == "note") {
        return std::nullopt;
    }
    auto brands = vesmar_core::parse_json(service_brands_json(), vesmar_core::DuplicateKeys::Refuse);
    if (!brands || !brands->is_object()) {
        return std::nullopt;
    }
    if (type == "cloudflare") {
        return brand_domain(*brands, "cloudflare");
    }
    if (item.is_object()) {
        if (const auto fields = item.find("fields");
            fields != item.end() && has_text_member(*fields, "service")) {
            // A service the table does not know falls through to the title.
            if (auto domain = brand_domain(*brands, text_member(*fields, "service"))) {
                return domain;
            }
        }
    }
    if (has_text_member(item, "title")) {
        return brand_domain(*brands, text_member(item, "title"));
    }
    return std::nullopt;
}

// IPv4 is allowed unless a range refuses it; IPv6 is refused unless it lies in the one global
// range and outside the exceptions.
bool public_ip(const IpAddress& address) {
    if (const auto* v4 = std::get_if<Ipv4Address>(&address)) {
        struct Range {
            std::uint32_t network;
            unsigned bits;
        };
        constexpr std::array<Range, 13> kRefused = {{
            {0x00000000, 8},  // this network
            {0x0a000000, 8},  // private
            {0x64400000, 10}, // shared address space
            {0x7f000000, 8},  // loopback
            {0xa9fe0000, 16}, // link-local
            {0xac100000, 12}, // private
            {0xc0000000, 24}, // protocol assignments
            {0xc0000200, 24}, // documentation
            {0xc0a80000, 16}, // private
            {0xc6120000, 15}, // benchmarking
            {0xc6336400, 24}, // documentation
            {0xcb007100, 24}, // documentation
            {0xe0000000, 3},  // multicast, reserved and broadcast
        }};
        return std::none_of(kRefused.begin(), kRefused.end(),
                            [&](const Range& range) { return in_v4(*v4, range.network, range.bits); });
    }
    // The first test wants the top three bits to be 001, so first bytes 0x20 to 0x3f pass.
    // Loopback and IPv4-mapped addresses begin with a zero byte and fail it.
    const auto& v6 = std::get<Ipv6Address>(address);
    // Global unicast only; inside it the protocol assignments (with Teredo), documentation and 6to4,
    // whose embedded IPv4 address could name anything.
    return in_v6(v6, {0x20}, 3) && !in_v6(v6, {0x20, 0x01, 0x00}, 23) &&
           !in_v6(v6, {0x20, 0x01, 0x0d, 0xb8}, 32) && !in_v6(v6, {0x20, 0x02}, 16) &&
           !in_v6(v6, {0x3f, 0xff, 0x00}, 20);
}

// Hands the URL back unchanged. Success guarantees that `host` is set and holds a domain, which
// `download` relies on when it takes it out unchecked. Any explicit port is refused.
vesmar_core::Result<WebUrl> checked_url(WebUrl url) {
    const auto* domain = url.host ? std::get_if<host::Domain>(&*url.host) : nullptr;
    if (domain == nullptr || domain->ascii.empty() || url.scheme != "https" || url.port ||
        url.has_credentials || !valid_host(domain->ascii)) {
        return vesmar_core::fail(messages::kServiceIconUnavailable);
    }
    return url;
}

} // namespace vesmar_app::service_icons
