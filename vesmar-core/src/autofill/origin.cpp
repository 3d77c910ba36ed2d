#include "vesmar-core/src/autofill/autofill.h"
#include "vesmar-core/src/autofill/host.h"
#include "vesmar-core/src/autofill/url.h"
#include "vesmar-core/src/items/text_rules.h"

namespace vesmar_core::autofill {
namespace {

// Controls have no business in an address, and some readers drop them silently where others do not.
bool has_control(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = next_code_point(text, at);
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
            return true; // invalid UTF-8 counts as a control
        }
    }
    return false;
}

// A name that DNS can carry: without its root dot, 1 to 253 bytes in labels of 1 to 63.
bool fits_dns(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    for (;;) {
        const auto dot = name.find('.');
        const auto label = name.substr(0, dot);
        if (label.empty() || label.size() > 63) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<std::string> https_origin(std::string_view text, bool lenient) {
    if (text.empty() || text.size() > kMaxOriginInputBytes || has_control(text)) {
        return std::nullopt;
    }
    const std::string candidate = lenient && text.find("://") == std::string_view::npos
                                      ? "https://" + std::string(text)
                                      : std::string(text);
    auto parsed = url::parse(candidate);
    if (!parsed || parsed->scheme != "https" || !parsed->authority || parsed->authority->has_credentials) {
        return std::nullopt;
    }
    auto& authority = *parsed->authority;
    if (const auto* domain = std::get_if<host::Domain>(&authority.host)) {
        // "example.com." and "example.com" are one site; the origin carries the form without the dot.
        std::string_view name = domain->ascii;
        if (name.ends_with('.')) {
            name.remove_suffix(1);
        }
        if (!fits_dns(name)) {
            return std::nullopt;
        }
        auto again = host::parse(name);
        if (!again) {
            return std::nullopt;
        }
        authority.host = std::move(*again);
    }
    std::string origin = "https://" + host::serialize(authority.host);
    if (authority.port) {
        origin += ":" + std::to_string(*authority.port);
    }
    return origin;
}

Result<std::vector<std::string>> origins(std::span<const ServiceIdentifier> identifiers) {
    std::vector<std::string> result;
    result.reserve(identifiers.size());
    for (const auto& identifier : identifiers) {
        std::optional<std::string> origin;
        if (identifier.kind == ServiceIdentifier::Kind::Domain) {
            // A domain is a host name and nothing more; anything that would make it a URL is refused
            // rather than read.
            if (identifier.text.find_first_of("#/:?@\\") == std::string::npos) {
                origin = https_origin(identifier.text, true);
            }
        } else {
            origin = https_origin(identifier.text, false);
        }
        if (!origin) {
            return std::unexpected(unavailable());
        }
        result.push_back(std::move(*origin));
    }
    return result;
}

} // namespace vesmar_core::autofill
