/*
 * Splits URL text into the parts of a WebUrl, resolving references against an optional base, and
 * joins them again in href(). parse_url decides on the form: text with an authority of its own
 * goes through with_authority, which reads host and port first and hands what is left to
 * read_path_and_query; other references take host, port and credentials flag from the base. Paths
 * are worked on as lists of segments, so that dot segments can remove entries before join_path
 * writes the text. An authority whose host or port does not parse yields nothing.
 */
#include "app/src/icons/web_url.h"

#include "vesmar-core/src/autofill/url.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vesmar_app::service_icons {
namespace {

namespace host = vesmar_core::autofill::host;

struct SchemePort {
    std::string_view scheme;
    std::uint16_t port;
};
constexpr std::array<SchemePort, 5> kSpecial = {{
    {"ftp", 21},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Compares exactly, so the scheme must be in lower case already. The pointer leads into the static
// table and is null for a scheme not listed there.
const SchemePort* special(std::string_view scheme) {
    const auto found = std::find_if(kSpecial.begin(), kSpecial.end(),
                                    [&](const SchemePort& entry) { return entry.scheme == scheme; });
    return found == kSpecial.end() ? nullptr : &*found;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_slash(char c) {
    return c == '/' || c == '\\';
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Writes one byte as three characters: 0xC3 becomes %C3, so a character of several UTF-8 bytes
// becomes several escapes.
void percent_encode(std::string& out, unsigned char c) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

// Controls, space, DEL and every byte above ASCII are encoded. "%" is not in the set, so an escape
// already in the text stays as it is and is not encoded twice.
bool in_path_set(unsigned char c) {
    return c < 0x21 || c >= 0x7f || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
           c == '{' || c == '}';
}
// Unlike in a path, "?", "`" and braces stay as they are in a query, while the single quote is
// encoded.
bool in_query_set(unsigned char c) {
    return c < 0x21 || c >= 0x7f || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}
bool single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}
// Dots count in their escaped form too, or "%2e%2e/" would pass as an ordinary segment and stay in
// the path.
bool double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// `segments` extended by the path text `text` (after its leading slash), dot segments applied.
void append_path(std::vector<std::string>& segments, std::string_view text) {
    for (;;) {
        const auto end = std::find_if(text.begin(), text.end(), is_slash);
        const std::string_view segment(text.begin(), end);
        const bool last = end == text.end();
        if (double_dot(segment)) {
            if (!segments.empty()) {
                segments.pop_back();
            }
            // A final dot segment names a folder, so an empty segment keeps the closing slash:
            // "a/b/.." becomes "/a/".
            if (last) {
                segments.emplace_back();
            }
        } else if (single_dot(segment)) {
            if (last) {
                segments.emplace_back();
            }
        } else {
            std::string encoded;
            for (char c : segment) {
                if (in_path_set(static_cast<unsigned char>(c))) {
                    percent_encode(encoded, static_cast<unsigned char>(c));
                } else {
                    encoded += c;
                }
            }
            segments.push_back(std::move(encoded));
        }
        if (last) {
            return;
        }
        // The view moves past the separator, so text ending in a slash leaves one more round with
        // an empty segment, which keeps that slash.
        text.remove_prefix(static_cast<std::size_t>(end - text.begin()) + 1);
    }
}

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> segments;
    // For both "" and "/" the list is one empty segment, which join_path turns back into "/".
    if (path.size() > 1) {
        append_path(segments, path.substr(1));
    } else {
        segments.emplace_back();
    }
    return segments;
}

std::string join_path(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& segment : segments) {
        out += '/';
        out += segment;
    }
    return out.empty() ? "/" : out;
}

std::string encode_query(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (in_query_set(static_cast<unsigned char>(c))) {
            percent_encode(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        // The range is checked after each digit, so the value stays below 655360 and cannot
        // overflow. Leading zeros are accepted: "0443" is 443.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

// The authority at the start of `rest` (its leading slashes already gone) into `url`; answers the rest
// after it, or nothing.
std::optional<std::string_view> read_authority(std::string_view rest, std::uint16_t default_port,
                                               WebUrl& url) {
    const auto end = std::min(rest.find_first_of("/?#\\"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // Only the last "@" ends the user information; the first ":" in it divides name and password.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto user_info = authority.substr(0, at);
        // An empty user information or a lone ":" does not count as credentials: ":" has length 1,
        // which is not above 1, while ":x" has 2.
        url.has_credentials = user_info.size() > (user_info.find(':') == std::string_view::npos ? 0 : 1);
        authority.remove_prefix(at + 1);
    }
    // Colons inside brackets belong to an IPv6 literal; the first one outside divides host and
    // port.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') {
            in_brackets = true;
        } else if (authority[i] == ']') {
            in_brackets = false;
        } else if (authority[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const auto host_text = authority.substr(0, colon);
    if (host_text.empty()) {
        return std::nullopt;
    }
    url.host = host::parse(host_text);
    if (!url.host) {
        return std::nullopt;
    }
    if (colon != std::string_view::npos && colon + 1 < authority.size()) {
        const auto port = port_number(authority.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        // The default port is left unset, so that a URL naming it and one leaving it out give the
        // same href().
        if (*port != default_port) {
            url.port = *port;
        }
    }
    return rest;
}

// Path and query of `rest` (which starts at the path) into `url`, merged with `base_segments`.
void read_path_and_query(std::string_view rest, std::vector<std::string> base_segments, WebUrl& url) {
    // The fragment goes first, since a "?" after "#" belongs to it and starts no query.
    const auto fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    const auto question = rest.find('?');
    std::string_view path = rest.substr(0, question);
    if (question != std::string_view::npos) {
        url.query = encode_query(rest.substr(question + 1));
    }
    // A leading slash starts from the root; otherwise the last base segment gives way: "icon.png"
    // against "/a/b.html" keeps [a] and gives "/a/icon.png".
    if (!path.empty() && is_slash(path.front())) {
        base_segments.clear();
        path.remove_prefix(1);
    } else if (!base_segments.empty()) {
        base_segments.pop_back();
    }
    append_path(base_segments, path);
    url.path = join_path(base_segments);
}

// An authority of its own after any run of slashes, then the path and query.
std::optional<WebUrl> with_authority(std::string_view rest, std::uint16_t default_port, WebUrl url) {
    // When nothing but slashes is left the search answers npos; min turns that into the whole
    // length, leaving an empty host that read_authority refuses.
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
    auto after = read_authority(rest, default_port, url);
    if (!after) {
        return std::nullopt;
    }
    read_path_and_query(*after, {}, url);
    return url;
}

} // namespace

// Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string&& at -O3.
std::string WebUrl::href() const {
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        out += host::serialize(*host);
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    return out;
}

std::optional<WebUrl> parse_url(std::string_view text, const WebUrl* base) {
    const std::string input = vesmar_core::autofill::url::cleaned(text);
    std::string_view rest = input;
    WebUrl url;

    std::size_t end = 0;
    if (!rest.empty() && is_alpha(rest.front())) {
        end = 1;
        while (end < rest.size() && (is_alpha(rest[end]) || is_digit(rest[end]) || rest[end] == '+' ||
                                     rest[end] == '-' || rest[end] == '.')) {
            ++end;
        }
    }
    // Only a colon right after the name makes it a scheme; "icon.png" runs to its end without one
    // and is read as a reference.
    const bool has_scheme = end > 0 && end < rest.size() && rest[end] == ':';
    if (has_scheme) {
        url.scheme.resize(end);
        std::transform(rest.begin(), rest.begin() + static_cast<long>(end), url.scheme.begin(), lower);
        rest.remove_prefix(end + 1);
        const SchemePort* known = special(url.scheme);
        if (known == nullptr) {
            return url; // kept by its scheme alone
        }
        // "https:icon.png" against an https page is a relative reference to that page.
        const bool relative = base != nullptr && base->scheme == url.scheme && base->host &&
                              !(rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]));
        if (!relative) {
            return with_authority(rest, known->port, std::move(url));
        }
    } else {
        if (base == nullptr || !base->host) {
            return std::nullopt;
        }
        url.scheme = base->scheme;
    }

    // Not null here: an unknown scheme has returned above, and a base with a host made by
    // parse_url has a scheme from kSpecial.
    const SchemePort* known = special(url.scheme);
    // Two slashes bring a host of their own and take only the scheme from the base.
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        return with_authority(rest, known->port, std::move(url));
    }
    url.host = base->host;
    url.has_credentials = base->has_credentials;
    url.port = base->port;
    if (rest.empty() || rest.front() == '#') {
        url.path = base->path;
        url.query = base->query;
        return url;
    }
    // A lone query replaces only the base's query: "?v=2#top" against "/a?v=1" gives "/a?v=2".
    if (rest.front() == '?') {
        url.path = base->path;
        url.query = encode_query(rest.substr(
            1, rest.find('#') == std::string_view::npos ? std::string_view::npos : rest.find('#') - 1));
        return url;
    }
    read_path_and_query(rest, split_path(base->path), url);
    return url;
}

} // namespace vesmar_app::service_icons
