// Icon downloads against a loopback HTTPS server with a test authority: the candidate order, the
// hand-made redirects, the size limits and the deadline, and the production rules that never connect
// to a private address whatever a name resolves to.
#include "app/src/icons/download.h"
#include "app/src/icons/fetch.h"
#include "app/src/icons/raster.h"
#include "tests/app/icon_server.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::Json;
using vesmar_test::base64_of;
using vesmar_test::icon_fixture;

// The body is base64, because a JSON string cannot carry the raw bytes of an image. Called with a
// status alone, it gives an answer with an empty body, which redirect() builds on.
Json answer(int status, const std::vector<std::uint8_t>& body = {}) {
    Json value = Json::object();
    value["status"] = status;
    value["body"] = base64_of(body);
    return value;
}

// The location goes out exactly as written, so a relative one reaches the client unresolved and
// the download has to resolve it against the URL it came from.
Json redirect(const std::string& location, int status = 302) {
    Json value = answer(status);
    value["headers"] = Json::object();
    value["headers"]["Location"] = location;
    return value;
}

// Describes a body as a text and a count instead of holding it: "gone " 200,000 times is 1,000,000
// bytes, yet the table keeps five characters and a number.
Json repeated(int status, const std::string& text, int times) {
    Json value = Json::object();
    value["status"] = status;
    value["repeat"] = Json::array({text, times});
    return value;
}

std::vector<std::uint8_t> page_of(const std::string& html) {
    return {html.begin(), html.end()};
}

// Keys are host and path with no scheme, and a query is part of the key, as in "two.png?a=1". A
// test that expects a refusal for its URL alone needs a working target here, or a missing route
// could cause the same failure.
Json routes() {
    const auto png = icon_fixture("png-64x32.png");
    const auto ico = icon_fixture("ico-png-largest.ico");
    Json r = Json::object();
    // Each candidate of the order in turn.
    r["touch.vesmar-icons.nl/apple-touch-icon.png"] = answer(200, png);
    // The 64x64 link outranks the 32x32 one, so the broken image is tried first and the icon on
    // the other host is reached only after it fails.
    r["links.vesmar-icons.nl/"] = answer(
        200,
        page_of(
            R"(<html><head><link rel="icon" href="/broken.png" sizes="64x64">)"
            R"(<link rel="icon" href="https://cdn.vesmar-icons.nl/from-link.png" sizes="32x32"></head></html>)"));
    // The status is 200 on purpose: the download itself succeeds and only decoding the body as an
    // image fails.
    r["links.vesmar-icons.nl/broken.png"] = answer(200, page_of("<html>not an image</html>"));
    // A different fixture from the one the touch icon uses, so the resulting icon shows which
    // candidate supplied it.
    r["cdn.vesmar-icons.nl/from-link.png"] = answer(200, icon_fixture("gif-two-frames.gif"));
    r["favicon.vesmar-icons.nl/favicon.ico"] = answer(200, ico);
    // The page links to an image that has no route, so this link has to fail before the favicon
    // gets its turn.
    r["favicon.vesmar-icons.nl/"] = answer(200, page_of("<html><link rel=icon href=/missing.png></html>"));
    // Redirects.
    r["hops.vesmar-icons.nl/start.png"] = redirect("next/one.png", 301);
    // "next/one.png" relative to /start.png gives this path. The next Location starts with a
    // slash, so it replaces the whole path and brings its own query.
    r["hops.vesmar-icons.nl/next/one.png"] = redirect("/two.png?a=1", 307);
    r["hops.vesmar-icons.nl/two.png?a=1"] = redirect("https://cdn.vesmar-icons.nl/three.png", 308);
    r["cdn.vesmar-icons.nl/three.png"] = answer(200, png);
    // One hop in front of a chain that already has three redirects, which makes four in all.
    r["hops.vesmar-icons.nl/four.png"] = redirect("/start.png");
    // The same host and path answer with an icon over https, so only the change of scheme can
    // refuse this hop.
    r["hops.vesmar-icons.nl/to-http.png"] = redirect("http://cdn.vesmar-icons.nl/three.png");
    r["hops.vesmar-icons.nl/to-port.png"] = redirect("https://cdn.vesmar-icons.nl:8443/three.png");
    r["hops.vesmar-icons.nl/to-local.png"] = redirect("https://printer.local/three.png");
    r["hops.vesmar-icons.nl/to-private.png"] = redirect("https://private.vesmar-icons.nl/three.png");
    r["hops.vesmar-icons.nl/no-location.png"] = answer(302);
    // Limits.
    Json declared = repeated(200, "x", 512'001);
    // Declares the true size, one byte over the image limit of 512,000.
    declared["length"] = 512'001;
    r["big.vesmar-icons.nl/declared.png"] = declared;
    // A small icon sent in a chunk, with a declared length that says more or less than the limit: read,
    // the body would pass, so only the declared length can refuse it.
    for (const auto& [path, length] :
         {std::pair{"declared-chunked.png", 512'001}, {"chunked.png", 512'000}}) {
        Json chunked = answer(200, png);
        chunked["chunked"] = true;
        chunked["length"] = length;
        r[vesmar_core::SecureString("big.vesmar-icons.nl/") + path] = chunked;
    }
    // Names of many addresses (all of them the server's).
    r["many.vesmar-icons.nl/icon.png"] = answer(200, png);
    r["toomany.vesmar-icons.nl/icon.png"] = answer(200, png);
    Json unsized = repeated(200, "x", 512'001);
    // No length is declared here, so the excess byte can be noticed only by counting what arrives.
    unsized["unsized"] = true;
    r["big.vesmar-icons.nl/unsized.png"] = unsized;
    r["big.vesmar-icons.nl/exact.png"] = repeated(200, "x", 512'000);
    // 70,000 times three bytes is 210,000 bytes, which has to stay above kMaxPageBody for the
    // cutting test to mean anything.
    r["big.vesmar-icons.nl/"] = repeated(200, "<p>", 70'000);
    r["big.vesmar-icons.nl/missing-long.png"] = repeated(404, "gone ", 200'000);
    Json stalled = answer(200, png);
    stalled["stall"] = 30;
    r["slow.vesmar-icons.nl/icon.png"] = stalled;
    return r;
}

class IconDownload : public ::testing::Test {
protected:
    // One server and one route table serve the whole suite. Checks on server_->requests()
    // therefore pick their requests by host and path, or state something that must hold for every
    // request.
    static void SetUpTestSuite() { server_ = new vesmar_test::IconServer(routes()); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Gives three names addresses of their own: one private address, a list of exactly 64 and a
    // list of 65. Each call returns a fresh value, so a test can change its copy without touching
    // the others.
    static NetworkRules rules() {
        Ipv4Address private_address{10, 0, 0, 1};
        const IpAddress loopback(Ipv4Address{127, 0, 0, 1});
        return server_->rules({{"private.vesmar-icons.nl", {IpAddress(private_address)}},
                               {"many.vesmar-icons.nl", std::vector<IpAddress>(64, loopback)},
                               {"toomany.vesmar-icons.nl", std::vector<IpAddress>(65, loopback)}});
    }
    // A deadline is a point in time, not a duration, so call this right before the download: time
    // spent between the two counts against the limit.
    static std::chrono::steady_clock::time_point soon(std::chrono::seconds limit = kFetchLimit) {
        return std::chrono::steady_clock::now() + limit;
    }
    // The page flag sets both the size limit and the kind of request, so the two cannot disagree.
    // The URL must parse, because the result is dereferenced without a check.
    static vesmar_core::Result<Download> get(const std::string& url, bool page = false,
                                             std::chrono::seconds limit = kFetchLimit) {
        return download(*parse_url(url), page ? kMaxPageBody : kMaxImageBody, page, rules(), soon(limit));
    }

    // Static because the suite's set-up and tear-down run without a test object, while each test
    // gets a new one.
    static vesmar_test::IconServer* server_;
};

vesmar_test::IconServer* IconDownload::server_ = nullptr;

// fetch_icon() returns the icon after raster(), not the bytes served, so expected values take the
// same step. The body must be a decodable image, as the result is dereferenced directly.
std::string normalised(const std::vector<std::uint8_t>& body) {
    return *raster(body);
}

TEST_F(IconDownload, EachCandidateOfTheOrderCanGiveTheIcon) {
    // The touch icon first; links of the home page best first (a body that is no image moves on to the
    // next link, on another host); the favicon last.
    EXPECT_EQ(fetch_icon("touch.vesmar-icons.nl", rules(), soon()),
              normalised(icon_fixture("png-64x32.png")));
    EXPECT_EQ(fetch_icon("links.vesmar-icons.nl", rules(), soon()),
              normalised(icon_fixture("gif-two-frames.gif")));
    EXPECT_EQ(fetch_icon("favicon.vesmar-icons.nl", rules(), soon()),
              normalised(icon_fixture("ico-png-largest.ico")));
    // This host has no routes, so every candidate fails and the outcome is an empty optional.
    EXPECT_EQ(fetch_icon("nothing.vesmar-icons.nl", rules(), soon()), std::nullopt);
}

TEST_F(IconDownload, RequestsCarryOnlyTheirOwnHeaders) {
    ASSERT_TRUE(get("https://touch.vesmar-icons.nl/apple-touch-icon.png").has_value());
    ASSERT_TRUE(get("https://links.vesmar-icons.nl/", true).has_value());
    // The Accept checks below run only for matching requests. Without these flags the test would
    // pass even if neither request had been logged.
    bool image_seen = false;
    bool page_seen = false;
    for (const auto& request : server_->requests()) {
        const auto& headers = request.at("headers");
        EXPECT_FALSE(headers.contains("Referer"));
        EXPECT_FALSE(headers.contains("Cookie"));
        EXPECT_FALSE(headers.contains("Accept-Encoding"));
        EXPECT_EQ(headers.at("User-Agent"), "Vesmar/0.5 (service icons)");
        if (request.at("path") == "/apple-touch-icon.png" && request.at("host") == "touch.vesmar-icons.nl") {
            image_seen = true;
            EXPECT_EQ(headers.at("Accept"), "image/png,image/x-icon,image/webp,image/*;q=0.8");
        }
        if (request.at("path") == "/" && request.at("host") == "links.vesmar-icons.nl") {
            page_seen = true;
            EXPECT_EQ(headers.at("Accept"), "text/html");
        }
    }
    EXPECT_TRUE(image_seen);
    EXPECT_TRUE(page_seen);
}

TEST_F(IconDownload, RedirectsAreFollowedByHandAndVettedAtEveryHop) {
    // Three redirects (relative, absolute path, another host) and then the icon: four requests.
    const auto followed = get("https://hops.vesmar-icons.nl/start.png");
    ASSERT_TRUE(followed.has_value());
    // The result carries the URL of the last hop, not the one asked for.
    EXPECT_EQ(followed->url.href(), "https://cdn.vesmar-icons.nl/three.png");
    EXPECT_EQ(followed->body, icon_fixture("png-64x32.png"));
    const std::vector<std::string> refused = {
        "https://hops.vesmar-icons.nl/four.png",        // a fourth redirect
        "https://hops.vesmar-icons.nl/to-http.png",     // to http
        "https://hops.vesmar-icons.nl/to-port.png",     // to another port
        "https://hops.vesmar-icons.nl/to-local.png",    // to a special-use name
        "https://hops.vesmar-icons.nl/to-private.png",  // to a name of a private address
        "https://hops.vesmar-icons.nl/no-location.png", // without a Location
    };
    for (const auto& url : refused) {
        const auto result = get(url);
        ASSERT_FALSE(result.has_value()) << url;
        // Every refusal gives this same message, so the error does not tell which rule stopped the
        // download. That is why each refused route breaks a single rule.
        EXPECT_EQ(result.error(), "Het diensticoon is niet beschikbaar.");
    }
    // A failed result alone would not prove that nothing was sent, so the server's log is checked
    // as well.
    for (const auto& request : server_->requests()) {
        EXPECT_NE(request.at("host"), "private.vesmar-icons.nl");
    }
}

TEST_F(IconDownload, BodiesAreHeldToTheirLimitsWhileRead) {
    EXPECT_FALSE(get("https://big.vesmar-icons.nl/declared.png").has_value());
    // A declared length past the limit refuses the body unread: the small icon that follows would pass,
    // as it does under a declared length at the limit.
    EXPECT_FALSE(get("https://big.vesmar-icons.nl/declared-chunked.png").has_value());
    const auto chunked = get("https://big.vesmar-icons.nl/chunked.png");
    ASSERT_TRUE(chunked.has_value());
    EXPECT_EQ(chunked->body, icon_fixture("png-64x32.png"));
    EXPECT_FALSE(get("https://big.vesmar-icons.nl/unsized.png").has_value());
    // 512,000 bytes pass and 512,001 are refused, so the limit itself is still allowed.
    const auto exact = get("https://big.vesmar-icons.nl/exact.png");
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->body.size(), 512'000U);
    // A page is cut at its limit instead.
    const auto page = get("https://big.vesmar-icons.nl/", true);
    ASSERT_TRUE(page.has_value());
    // The 210,000 bytes served come back as exactly the limit, and the download still succeeds,
    // unlike an image that is too long.
    EXPECT_EQ(page->body.size(), kMaxPageBody);
    // A failure's long body is not read, and fails the download.
    EXPECT_FALSE(get("https://big.vesmar-icons.nl/missing-long.png").has_value());
}

// A resolution may give 1 to 64 addresses; with one more nothing is connected to at all.
TEST_F(IconDownload, AResolutionMayGiveAtMost64Addresses) {
    // The first element fixes the type of the list, which lets the second be written as plain
    // braces.
    for (const auto& [host, allowed] :
         {std::pair{"many.vesmar-icons.nl", true}, {"toomany.vesmar-icons.nl", false}}) {
        NetworkRules counted = rules();
        // Declared inside the loop so each host starts from zero. The hook holds it by reference,
        // so it has to outlive the download.
        int attempts = 0;
        counted.connecting = [&](const IpAddress&) { ++attempts; };
        const auto result = download(*parse_url(std::string("https://") + host + "/icon.png"), kMaxImageBody,
                                     false, counted, soon());
        EXPECT_EQ(result.has_value(), allowed) << host;
        // Only zero or more than zero matters: how many of the 64 addresses are tried before one
        // answers is left open.
        EXPECT_EQ(attempts > 0, allowed) << host;
    }
    for (const auto& request : server_->requests()) {
        EXPECT_NE(request.at("host"), "toomany.vesmar-icons.nl");
    }
}

TEST_F(IconDownload, ASlowServerIsCutOffAtTheDeadline) {
    // One second is far shorter than the server's stall, so the download can end only by its own
    // deadline.
    const auto result = get("https://slow.vesmar-icons.nl/icon.png", false, std::chrono::seconds(1));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Het diensticoon is niet beschikbaar.");
}

// Each variable points at a local proxy address that is not the test server. The download succeeds
// only if it ignores them and connects directly.
TEST_F(IconDownload, ProxySettingsOfTheEnvironmentAreIgnored) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    const auto result = get("https://touch.vesmar-icons.nl/apple-touch-icon.png");
    // The variables belong to the whole process, so they are removed before the result is checked
    // and later tests do not inherit them.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    EXPECT_TRUE(result.has_value());
}

TEST_F(IconDownload, AServerWithoutAPublicRootIsRefused) {
    // The production roots do not hold the test authority.
    NetworkRules untrusted = rules();
    // Only the roots change. Names still lead to the test server, and the same URL succeeds under
    // the normal rules, so the refusal comes from trust in the certificate.
    untrusted.roots = NetworkRules::production().roots;
    EXPECT_FALSE(download(*parse_url("https://touch.vesmar-icons.nl/apple-touch-icon.png"), kMaxImageBody,
                          false, untrusted, soon())
                     .has_value());
}

// IPv4 is tried first, and inet_pton returns 1 only for a complete match. Other text is read as
// IPv6 with no check of the outcome, so callers must pass valid addresses.
IpAddress address(const std::string& text) {
    Ipv4Address v4{};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
        return v4;
    }
    Ipv6Address v6{};
    inet_pton(AF_INET6, text.c_str(), v6.data());
    return v6;
}

// Starts from the production rules and replaces only the resolver and the connection hook, so the
// address check under test is the real one. The last list puts a public address before a private
// one: a single private address refuses the whole resolution.
TEST(IconProductionRules, NamesOfPrivateAddressesAreNeverConnectedTo) {
    const std::vector<std::vector<std::string>> resolutions = {
        {"127.0.0.1"}, {"::1"}, {"10.0.0.1"}, {"::ffff:10.0.0.1"}, {"93.184.216.34", "192.168.1.1"},
    };
    for (const auto& resolved : resolutions) {
        NetworkRules rules = NetworkRules::production();
        std::vector<IpAddress> addresses;
        for (const auto& text : resolved) {
            addresses.push_back(address(text));
        }
        // Captures the list by value and ignores the name and the timeout, so example.com gets the
        // case's addresses without a DNS query.
        rules.resolve = [addresses](const std::string&, std::chrono::milliseconds)
            -> vesmar_core::Result<std::vector<IpAddress>> { return addresses; };
        int attempts = 0;
        rules.connecting = [&](const IpAddress&) { ++attempts; };
        EXPECT_FALSE(download(*parse_url("https://example.com/favicon.ico"), kMaxImageBody, false, rules,
                              std::chrono::steady_clock::now() + kFetchLimit)
                         .has_value());
        // Zero attempts shows the refusal came before any connection, not from a connection that
        // failed.
        EXPECT_EQ(attempts, 0) << resolved.front();
    }
}

} // namespace
} // namespace vesmar_app::service_icons
