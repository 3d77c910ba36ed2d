// The item-list table (entries_cases_test) covers these rules through whole items; here are the cases it
// cannot write down: invalid UTF-8, bytes outside JSON text, every code point, every prefix.
#include "vesmar-core/src/items/text_rules.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

namespace vesmar_core {
namespace {

using namespace std::string_literals;

// Runs `rule` on a copy of the text in a heap block of exactly its size, so that AddressSanitizer sees any
// read past the end.
template <class Rule> bool on_exact_copy(std::string_view text, Rule rule) {
    auto copy = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    return rule(std::string_view(copy.get(), text.size()));
}

template <class Rule> void expect_no_prefix_passes(std::string_view text, Rule rule) {
    for (std::size_t n = 0; n < text.size(); ++n) {
        EXPECT_FALSE(on_exact_copy(text.substr(0, n), rule)) << text.substr(0, n);
    }
}

TEST(UuidText, AcceptsTheFourFormsInAnyLetterCase) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"0123456789abcdefABCDEF0123456789", true},
        {"01234567-89ab-cdef-ABCD-EF0123456789", true},
        {"{01234567-89ab-cdef-ABCD-EF0123456789}", true},
        {"urn:uuid:01234567-89ab-cdef-ABCD-EF0123456789", true},
        {"uRn:UuId:01234567-89ab-cdef-ABCD-EF0123456789", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"01234567-89ab-cdef-ABCD-EF012345678\0"s, false},
        {"01234567-89ab-cdef-ABCD-EF012345678-", false},
        {"01234567+89ab-cdef-ABCD-EF0123456789", false},
        {"{01234567-89ab-cdef-ABCD-EF0123456789{", false},
        {"}01234567-89ab-cdef-ABCD-EF0123456789{", false},
        {"urn:uuid:{01234567-89ab-cdef-ABCD-EF01234567}", false},
        {"urn-uuid:01234567-89ab-cdef-ABCD-EF0123456789", false},
        {"urn:uuid:0123456789abcdefABCDEF0123456789", false},
        {"0123456789abcdefABCDEF012345678\xC3\xA9", false},
        {"0x23456789abcdefABCDEF0123456789", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_uuid_text(c.text), c.ok) << c.text;
    }
    expect_no_prefix_passes("urn:uuid:01234567-89ab-cdef-ABCD-EF0123456789", is_uuid_text);
}

TEST(DateTime, ReadsStrictlyFromStartToEnd) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", true},
        {"2024-01-02\0"
         "03:04:05Z"s,
         true}, // any ASCII character, even NUL, separates date and time
        {"2024-01-02\x7F"
         "03:04:05Z",
         true},
        {"2024-01-02\x80"
         "03:04:05Z",
         false},
        {"2024-01-02\xC3\xA9"
         "03:04:05Z",
         false},
        {"2024-01-02T03:04:05Z\0"s, false},
        {"2024-01-02T03:04:05.5+01:00", true},
        {"2024-01-02T03:04:05.5+01:0", false},
        {"2024-01-02T03:04:05.5+01:000", false},
        {"2024-01-02T03:04:05.5+1:00", false},
        {"2024-01-02T03:04:05.5 01:00", false},
        {"2024-01-02T03:04:05.", false},
        {"2024-01-02T03:04:05", false},
        {"2024-01-02T03:04:-5Z", false},
        {"2024-01-02T03:04: 5Z", false},
        {"2100-02-29T00:00:00Z", false},
        {"2400-02-29T00:00:00Z", true},
        {"2023-12-31T23:59:60Z", true}, // the RFC's leap seconds are read at 23:59 UTC on a month's last day
        {"2023-11-30T23:59:60Z", true},
        {"2023-11-29T23:59:60Z", false},
        {"2023-12-31T23:58:60Z", false},
        {"2024-01-01T23:59:60+23:59", false},
        {"2024-01-01T23:58:60+23:59", true}, // 2023-12-31 23:59 UTC
        {"2023-12-30T23:59:60-00:01", false},
        {"2023-12-31T23:58:60-00:01", true},
        {"2024-02-28T23:59:60-00:00", false}, // a leap year's February ends on the 29th
        {"2024-03-01T00:00:60+00:01", true},  // 2024-02-29 23:59 UTC
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_date_time(c.text), c.ok) << c.text;
    }
    expect_no_prefix_passes("2024-01-02T03:04:05.123456-01:30", is_date_time);
}

// The property list of Unicode's PropList.txt, unchanged since White_Space lost U+180E in 6.3.
constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(WhiteSpace, FollowsTheUnicodePropertyOverEveryCodePoint) {
    std::size_t found = 0;
    std::size_t next = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool listed = next < std::size(kWhiteSpace) && kWhiteSpace[next] == c;
        EXPECT_EQ(is_white_space(c), listed) << std::hex << static_cast<std::uint32_t>(c);
        found += is_white_space(c) ? 1u : 0u;
        next += listed ? 1u : 0u;
    }
    EXPECT_EQ(found, std::size(kWhiteSpace));
}

TEST(WhiteSpace, OnlyWhiteSpaceOnUtf8) {
    struct Case {
        std::string text;
        bool only;
    };
    const Case cases[] = {
        {"", true},
        {" \t\n\v\f\r", true},
        {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81"
         "\x9F"
         "\xE3\x80\x80",
         true},
        {" x ", false},
        {"\0"s, false},
        {"\xEF\xBB\xBF", false},     // U+FEFF
        {"\xE2\x80\x8B", false},     // U+200B
        {"\xE1\xA0\x8E", false},     // U+180E
        {"\xC0\xA0", false},         // an overlong space
        {"\xE0\x80\xA0", false},     // another one
        {"\xE3\x80", false},         // U+3000 cut short
        {" \x80", false},            // a stray continuation byte
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF0\x9F\x94\x91", false}, // a letter-like character above U+FFFF
        {"\xE3\x80\x80\xE3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_white_space_only(c.text), c.only) << c.text;
    }
    // U+3000 and U+2029, cut at every byte: only the whole characters pass.
    const std::string_view two = "\xE3\x80\x80\xE2\x80\xA9";
    for (std::size_t n = 0; n <= two.size(); ++n) {
        EXPECT_EQ(on_exact_copy(two.substr(0, n), is_white_space_only), n % 3 == 0) << n;
    }
}

} // namespace
} // namespace vesmar_core
