/*
 * Fetches one image or home page over HTTPS with libcurl, taking redirects one at a time. The loop
 * in `download` checks the URL, resolves its domain, has the addresses approved and only then runs
 * `request`, which pins curl to them. While curl runs, the header, body and socket callbacks share
 * one Exchange: they record status, location and body in it and stop the transfer through their
 * return values. Afterwards `request` reads the Exchange before curl's own result to tell a
 * finished body from a redirect or a failure. A redirect sends its new URL through the whole loop
 * again under the same deadline.
 */
#include "app/src/icons/download.h"

#include "app/src/icons/public_roots.h"
#include "app/src/icons/resolver.h"
#include "app/src/messages/messages.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace vesmar_app::service_icons {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counts requests, not redirects: the first one plus at most three that follow from it.
constexpr std::size_t kMaxRequests = 4;
constexpr std::size_t kMaxAddresses = 64;
// This and the two limits below are ceilings for a single step; each is passed on as the smaller
// of itself and the time left before the deadline.
constexpr milliseconds kResolveLimit{2000};
constexpr milliseconds kConnectLimit{3000};
constexpr milliseconds kRequestLimit{5000};
constexpr std::string_view kUserAgent = "Vesmar/0.5 (service icons)";
constexpr std::string_view kImageAccept = "Accept: image/png,image/x-icon,image/webp,image/*;q=0.8";
constexpr std::string_view kPageAccept = "Accept: text/html";

// Every failure in `download` ends in this one message, so a caller learns that it failed but not
// at which step.
vesmar_core::Result<Download> unavailable() {
    return vesmar_core::fail(messages::kServiceIconUnavailable);
}

// IPv6 goes into brackets because the text becomes part of a CURLOPT_RESOLVE entry, whose own
// fields are separated by colons. INET6_ADDRSTRLEN has room for the longest form of either family.
std::string address_text(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (const auto* v4 = std::get_if<Ipv4Address>(&address)) {
        ::inet_ntop(AF_INET, v4->data(), text, sizeof text);
        return text;
    }
    ::inet_ntop(AF_INET6, std::get<Ipv6Address>(address).data(), text, sizeof text);
    // Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string&& at -O3.
    std::string bracketed = "[";
    bracketed += text;
    bracketed += ']';
    return bracketed;
}

// What one request learns while it runs.
struct Exchange {
    // Borrowed, like the address list below: both must stay alive until the transfer is over,
    // since the socket callback reads them.
    const NetworkRules& rules;
    const std::vector<IpAddress>& vetted;
    std::size_t limit;
    bool page;

    // From here on the fields belong to the callbacks. `request` fills the struct by position, so
    // reordering fields means changing that initialiser too.
    long status = 0;
    // Set at the blank line closing the final headers; while false there is no answer to judge,
    // whatever curl returned.
    bool headers_done = false;
    std::optional<std::string> location;
    // Stays empty when the header is missing or not a plain number; the limit is then held by
    // `on_body` alone.
    std::optional<std::uint64_t> length;
    std::vector<std::uint8_t> body;
    bool over_limit = false; // an image past its limit
    bool cut = false;        // a page kept up to its limit
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// `name` must be given in lower case, since only the characters of `line` are folded. The size
// test comes first so that reading the colon's position stays inside the line.
bool header_named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

// curl hands over one header line per call, without a terminating zero. Returning anything but the
// line's full size makes curl abort with CURLE_WRITE_ERROR, which is how an unwanted body is
// turned down before it is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new block of headers: an interim answer (1xx) is followed by the real one.
        exchange.status = 0;
        exchange.location.reset();
        exchange.length.reset();
        // In "HTTP/1.1 200 OK" the space is at 8 and the code is the three characters from 9. A
        // line that is too short or holds no digits there leaves the status 0, which later counts
        // as a failure.
        const auto space = line.find(' ');
        if (space != std::string_view::npos && line.size() >= space + 4) {
            const auto code = line.substr(space + 1, 3);
            if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                exchange.status = std::stol(std::string(code));
            }
        }
        return line.size();
    }
    if (trimmed(line).empty()) {
        // The blank line ended only an interim block, so the transfer goes on to the next status
        // line.
        if (exchange.status >= 100 && exchange.status < 200) {
            return line.size();
        }
        exchange.headers_done = true;
        // A body is read only from a success, and an image that declares too much is refused unread.
        if (exchange.status < 200 || exchange.status > 299) {
            return 0;
        }
        if (!exchange.page && exchange.length && *exchange.length > exchange.limit) {
            exchange.over_limit = true;
            return 0;
        }
        return line.size();
    }
    // The offsets 9 and 15 are the lengths of "location:" and "content-length:". If a header is
    // repeated within a block, its last usable value wins.
    if (header_named(line, "location")) {
        exchange.location = std::string(trimmed(line.substr(9)));
    } else if (header_named(line, "content-length")) {
        const auto value = trimmed(line.substr(15));
        // At most 18 digits are accepted, which fit 64 bits, so `stoull` cannot throw through
        // curl's C code.
        if (!value.empty() && value.size() < 19 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            exchange.length = std::stoull(std::string(value));
        }
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t piece = size * count;
    if (exchange.status < 200 || exchange.status > 299) {
        return 0;
    }
    // The sum is tested before anything is stored, so the body never grows past the limit. With a
    // limit of 192000, 190000 bytes held and a piece of 16000, a page takes 2000 more and stops;
    // an image is given up. A body of exactly the limit passes.
    if (exchange.body.size() + piece > exchange.limit) {
        if (exchange.page) {
            exchange.body.insert(exchange.body.end(), data, data + (exchange.limit - exchange.body.size()));
            exchange.cut = true;
        } else {
            exchange.over_limit = true;
        }
        return 0;
    }
    exchange.body.insert(exchange.body.end(), data, data + piece);
    return piece;
}

// The length is checked before the cast, so a short or foreign address gives nothing, and the
// socket callback then refuses it.
std::optional<IpAddress> peer_of(const curl_sockaddr& address) {
    if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
        Ipv4Address v4{};
        std::memcpy(v4.data(), &reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_addr, 4);
        return v4;
    }
    if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
        Ipv6Address v6{};
        std::memcpy(v6.data(), &reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_addr, 16);
        return v6;
    }
    return std::nullopt;
}

// Whatever curl would connect to, only the vetted addresses are ever opened: a name that missed curl's
// own table can never reach anything else.
curl_socket_t on_open_socket(void* context, curlsocktype purpose, curl_sockaddr* address) {
    auto& exchange = *static_cast<Exchange*>(context);
    const auto peer = peer_of(*address);
    // Told of each readable peer before the checks below, so also of those about to be refused.
    if (peer && exchange.rules.connecting) {
        exchange.rules.connecting(*peer);
    }
    if (purpose != CURLSOCKTYPE_IPCXN || !peer ||
        std::find(exchange.vetted.begin(), exchange.vetted.end(), *peer) == exchange.vetted.end() ||
        !exchange.rules.allowed(*peer)) {
        return CURL_SOCKET_BAD;
    }
    // The port is taken from the rules and written into curl's own address in network byte order,
    // so the connection goes there and not to the port curl had filled in.
    const std::uint16_t port = htons(exchange.rules.port);
    if (address->family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&address->addr)->sin_port = port;
    } else {
        reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_port = port;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

enum class Hop { done, redirect, failed };

struct HopResult {
    Hop kind = Hop::failed;
    std::vector<std::uint8_t> body;
    std::string location;
};

// Negative once the deadline has passed. The cast drops fractions, so less than a millisecond left
// reads as 0, which callers treat as expired.
milliseconds left_until(Clock::time_point deadline) {
    return std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
}

HopResult request(const WebUrl& url, const std::string& domain, const std::vector<IpAddress>& vetted,
                  std::size_t limit, bool page, const NetworkRules& rules, Clock::time_point deadline) {
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle) {
        return {};
    }
    // Builds "domain:443:first,second", which answers curl's lookup of the name from the approved
    // list.
    std::string pinned = domain + ":443:";
    for (std::size_t i = 0; i < vetted.size(); ++i) {
        if (i != 0) {
            pinned += ',';
        }
        pinned += address_text(vetted[i]);
    }
    std::unique_ptr<curl_slist, ListFree> resolve(curl_slist_append(nullptr, pinned.c_str()));
    std::unique_ptr<curl_slist, ListFree> headers(
        curl_slist_append(nullptr, std::string(page ? kPageAccept : kImageAccept).c_str()));
    // Nothing left has to fail here: a timeout of 0 would mean no limit, or the default one, to
    // curl.
    const milliseconds left = left_until(deadline);
    if (!resolve || !headers || left.count() <= 0) {
        return {};
    }
    // Curl keeps bare pointers to this object and to both lists above, so they have to live in
    // this scope until the transfer ends. The root certificates are copied by curl.
    Exchange exchange{rules, vetted, limit, page, 0, false, std::nullopt, std::nullopt, {}, false, false};
    const std::string href = url.href();
    const std::string agent(kUserAgent);
    curl_blob roots{const_cast<char*>(rules.roots.data()), rules.roots.size(), CURL_BLOB_COPY};
    CURL* h = handle.get();
    // One option that cannot be set stops the request, so it never runs with part of the
    // protection. Redirects are left to `download`, because curl would follow them without a new
    // check. NOPROXY "*" keeps proxy settings of the environment out, and clearing CAINFO and
    // CAPATH leaves the blob as the source of roots. PATH_AS_IS sends the path as the checked URL
    // has it.
    bool set = curl_easy_setopt(h, CURLOPT_URL, href.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &exchange) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(std::min(kConnectLimit, left).count())) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                static_cast<long>(std::min(kRequestLimit, left).count())) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
    if (!set) {
        return {};
    }
    const CURLcode result = curl_easy_perform(h);
    // Comes before any look at `result`: a refused socket, a failed handshake or a timeout before
    // the headers ended all show up as headers not done.
    if (exchange.over_limit || !exchange.headers_done) {
        return {};
    }
    // `on_header` stops a redirect at its blank line, so `result` is normally an error here and
    // must not be consulted.
    if (exchange.status >= 300 && exchange.status <= 399) {
        if (!exchange.location) {
            return {};
        }
        return {Hop::redirect, {}, std::move(*exchange.location)};
    }
    if (exchange.status < 200 || exchange.status > 299) {
        return {};
    }
    // A page cut at its limit ended the transfer on purpose.
    if (result != CURLE_OK && !(exchange.cut && result == CURLE_WRITE_ERROR)) {
        return {};
    }
    return {Hop::done, std::move(exchange.body), {}};
}

// Printable ASCII and tabs only. Bytes from 0x80 up fail whether `char` is signed or not; an empty
// text passes and is left to `parse_url`.
bool readable_location(std::string_view location) {
    return std::all_of(location.begin(), location.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

} // namespace

vesmar_core::Result<Download> download(WebUrl url, std::size_t limit, bool page, const NetworkRules& rules,
                                       Clock::time_point deadline) {
    // The URL is checked at the top of every round, so a redirect's target meets the same rules as
    // the first address.
    for (std::size_t requests = 0; requests < kMaxRequests; ++requests) {
        auto checked = checked_url(std::move(url));
        if (!checked) {
            return unavailable();
        }
        url = std::move(*checked);
        // `checked_url` has made sure that the host is a domain, so neither the dereference nor
        // `std::get` can fail.
        const std::string domain = std::get<vesmar_core::autofill::host::Domain>(*url.host).ascii;
        const milliseconds left = left_until(deadline);
        if (left.count() <= 0) {
            return unavailable();
        }
        // One address that is not allowed refuses the whole answer; the rest are not tried without
        // it.
        auto addresses = rules.resolve(domain, std::min(kResolveLimit, left));
        if (!addresses || addresses->empty() || addresses->size() > kMaxAddresses ||
            !std::all_of(addresses->begin(), addresses->end(), rules.allowed)) {
            return unavailable();
        }
        auto hop = request(url, domain, *addresses, limit, page, rules, deadline);
        if (hop.kind == Hop::failed) {
            return unavailable();
        }
        if (hop.kind == Hop::done) {
            return Download{std::move(hop.body), std::move(url)};
        }
        if (!readable_location(hop.location)) {
            return unavailable();
        }
        // Resolved against the URL just requested, so a relative location such as "/icon.png"
        // stays on that host.
        auto next = parse_url(hop.location, &url);
        if (!next) {
            return unavailable();
        }
        url = std::move(*next);
    }
    return unavailable();
}

// Sets the resolver, the address test and the roots; the port and the `connecting` hook keep the
// defaults of NetworkRules.
NetworkRules NetworkRules::production() {
    NetworkRules rules;
    rules.resolve = resolve_host;
    rules.allowed = public_ip;
    rules.roots = kPublicRoots;
    return rules;
}

} // namespace vesmar_app::service_icons
