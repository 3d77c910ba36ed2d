// Host rules of website icons. The host and URL tables are shared with Node's URL parser (ctest
// "app.icon_host_cases_node" and "app.icon_url_cases_node" check them there on every run).
#include "app/src/icons/hosts.h"
#include "app/src/icons/web_url.h"
#include "vesmar-core/src/formats/json.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::Json;

// Reads in binary mode so the bytes reach the parser unchanged, and refuses duplicate keys so that
// no case silently replaces another. On a parse failure it records a test failure and returns a
// null value; at() on that throws, while a loop over it simply runs no cases.
Json fixture(const std::string& name) {
    std::ifstream in(std::string(VESMAR_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto value = vesmar_core::parse_json(text.str(), vesmar_core::DuplicateKeys::Refuse);
    EXPECT_TRUE(value.has_value()) << name;
    return value ? *value : Json();
}

// The JSON type keeps its strings as SecureString, so this copies one into a std::string for
// comparing and printing. A value that is not a string throws.
std::string text_of(const Json& value) {
    const auto& text = value.get_ref<const vesmar_core::SecureString&>();
    return {text.begin(), text.end()};
}

TEST(IconHosts, ItemHostsFollowTheSharedTable) {
    // Held in a local because the loops run over references into it; a temporary could be gone
    // before the first case.
    const Json table = fixture("icon-host-cases.json");
    for (const auto& testCase : table.at("items")) {
        const auto host = entry_host(testCase.at("item"));
        const auto& expected = testCase.at("host");
        SCOPED_TRACE(text_of(testCase.at("note")));
        // A null host in the table means the item must yield no host at all, which differs from an
        // empty string.
        if (expected.is_null()) {
            EXPECT_FALSE(host.has_value()) << *host;
        } else {
            // The fallback text turns a missing host into a readable mismatch instead of a
            // dereference of an empty optional.
            EXPECT_EQ(host.value_or("(none)"), text_of(expected));
        }
    }
    // The second list calls valid_host() directly, without an item around the host.
    for (const auto& testCase : table.at("valid_host")) {
        EXPECT_EQ(valid_host(text_of(testCase.at("host"))), testCase.at("valid").get<bool>())
            << text_of(testCase.at("host"));
    }
}

// Four bytes is the shortest host accepted and 253 the longest, so each bound is tested on both
// sides.
TEST(IconHosts, HostLengthBounds) {
    EXPECT_FALSE(valid_host("a.b"));
    EXPECT_TRUE(valid_host("ab.c"));
    const std::string label(63, 'a');
    // Three labels of 63 with their dots make 192, then 58 and ".com" make 254. Each label stays
    // within 63, so only the total can refuse it.
    std::string long_host =
        label + "." + label + "." + label + "." + std::string(58, 'a') + ".com"; // 254 bytes
    EXPECT_FALSE(valid_host(long_host));
    // Dropping one character shortens the first label to 62 and the whole to 253, which is just
    // allowed.
    long_host.erase(0, 1);
    EXPECT_TRUE(valid_host(long_host));
}

TEST(IconHosts, BrandTableHoldsItsKeysInOrderWithValidDomains) {
    // Refusing duplicates makes a brand key that was entered twice fail here, instead of one entry
    // hiding the other.
    auto brands = vesmar_core::parse_json(service_brands_json(), vesmar_core::DuplicateKeys::Refuse);
    ASSERT_TRUE(brands.has_value());
    std::set<std::string> domains;
    for (const auto& [key, domain] : brands->items()) {
        EXPECT_TRUE(valid_host(text_of(domain))) << key;
        domains.insert(text_of(domain));
    }
    EXPECT_EQ(brands->size(), 32U);
    // Fewer domains than keys, because some brands share one. A change to the table has to update
    // both counts.
    EXPECT_EQ(domains.size(), 26U);
}

TEST(IconHosts, UrlsResolveAsNodeResolvesThem) {
    for (const auto& testCase : fixture("icon-url-cases.json")) {
        const auto base = parse_url(text_of(testCase.at("base")));
        ASSERT_TRUE(base.has_value());
        // The base is passed by pointer, and relative inputs are resolved against it. A null href
        // in the table marks an input that must not parse.
        const auto url = parse_url(text_of(testCase.at("input")), &*base);
        SCOPED_TRACE(text_of(testCase.at("input")));
        if (testCase.at("href").is_null()) {
            EXPECT_FALSE(url.has_value()) << url->href();
        } else {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->href(), text_of(testCase.at("href")));
        }
    }
}

IpAddress address(const std::string& text) {
    Ipv4Address v4{};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
        return v4;
    }
    Ipv6Address v6{};
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), v6.data()), 1) << text;
    return v6;
}

TEST(IconHosts, OnlyPublicAddressesMayBeConnectedTo) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"93.184.216.34", true},
        {"223.255.255.255", true},
        {"8.8.8.8", true},
        {"0.1.2.3", false},
        {"10.0.0.1", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"100.128.0.1", true},
        {"127.0.0.1", false},
        {"169.254.1.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.0.0.8", false},
        {"192.0.2.1", false},
        {"192.168.1.1", false},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.20.0.1", true},
        {"198.51.100.7", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2400::1", true},
        {"2a00:1450::1", true},
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12::1", false},
        {"ff02::1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false},
        {"2002::1", false},
        {"2001::1", false},
        {"2001:1ff::1", false},
        {"2001:200::1", true},
        {"3fff::1", false},
        {"3fff:1000::1", true},
        {"64:ff9b::8.8.8.8", false},
    };
    for (const auto& [text, allowed] : cases) {
        EXPECT_EQ(public_ip(address(text)), allowed) << text;
    }
}

TEST(IconHosts, OnlyHttpsUrlsOnPort443ToValidDomainsMayBeRequested) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/favicon.ico", true}, {"https://example.com:443/favicon.ico", true},
        {"http://example.com/favicon.ico", false}, {"https://example.com:8443/favicon.ico", false},
        {"https://user@example.com/", false},      {"https://:pw@example.com/", false},
        {"https://93.184.216.34/", false},         {"https://[2400::1]/", false},
        {"https://printer.local/", false},         {"https://intranet/", false},
        {"data:image/png;base64,AAAA", false},
    };
    for (const auto& [text, accepted] : cases) {
        auto url = parse_url(text);
        // Every text must parse, including the data URL, so a refusal below comes from
        // checked_url() and not from the parser.
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(checked_url(std::move(*url)).has_value(), accepted) << text;
    }
}

} // namespace
} // namespace vesmar_app::service_icons
