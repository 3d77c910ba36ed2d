/*
 * Pins the base64 codec from both sides: what encoding writes, and which texts decoding accepts.
 * The tables fix known answers and refusals, the sweep runs every byte value through
 * canonical_base64_length, and the round trip ties encode_base64 to decode over growing lengths.
 * The cases share no state, so they can run in any order.
 */
#include "vesmar-core/src/formats/base64.h"

#include <gtest/gtest.h>
#include <string>

namespace vesmar_core {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithStandardPadding) {
    EXPECT_EQ(encode_base64(bytes_of("")), "");
    EXPECT_EQ(encode_base64(bytes_of("f")), "Zg==");
    EXPECT_EQ(encode_base64(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(encode_base64(bytes_of("foo")), "Zm9v");
    // 0xFB 0xFF splits into 62, 63 and 60, which reaches both '+' and '/'.
    EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, DecodesOnlyCanonicalText) {
    struct Case {
        std::string text;
        bool ok;
    };
    // In "Zh==" the 'h' is 33, binary 100001, and its low four bits belong to no byte. The "\x80"
    // literal is split because a hex escape would swallow the A's after it.
    const Case cases[] = {
        {"", true},          {"Zg==", true},      {"Zm8=", true},    {"Zm9v", true},
        {"Zg", false},       {"Zg=", false},      {"Zg===", false},  {"Zh==", false}, // unused bits set
        {"Zm9=", false},     {"Zm 9v", false},    {"Zm9v\n", false}, {"Z=9v", false},
        {"====", false},     {"Zm-_", false},     {"A===", false},
        {"Zg==Zg==", false}, {"\x80" "AAA", false}, {std::string("AA\0A", 4), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.text).has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(decode(c.text).error(), "Ongeldige of beschadigde Vesmar-kluis.") << c.text;
        }
    }
}

// Long texts are checked many symbols at a time; any byte at any place of such a step, and in the tail
// after the last whole step, must be judged as the alphabet says.
TEST(Base64, EveryByteAtEveryPlaceOfALongTextIsJudgedByTheAlphabet) {
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < 100; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string text(100, 'A');
            text[at] = static_cast<char>(byte);
            // One '=' in the last place is the padding of a two-byte group.
            const bool valid = alphabet.find(static_cast<char>(byte)) != std::string_view::npos ||
                               (byte == '=' && at == text.size() - 1);
            EXPECT_EQ(canonical_base64_length(text).has_value(), valid) << at << " " << byte;
        }
    }
}

TEST(Base64, RoundTripsEveryLengthAndChecksExpectedLength) {
    std::vector<std::uint8_t> data;
    for (int n = 0; n < 70; ++n) {
        const auto text = encode_base64(data);
        auto back = decode(text, data.size());
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, data);
        EXPECT_FALSE(decode(text, data.size() + 1).has_value());
        // Growing by one byte a round covers lengths 0 to 69, so each padding form recurs.
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Base64, RefusesTextBeyondTheLimitBeforeDecoding) {
    const std::string at_limit(kMaxBase64Text, 'A');
    EXPECT_EQ(canonical_base64_length(at_limit), kMaxBase64Text / 4 * 3);
    // Four more symbols keep whole groups, leaving only the limit to refuse the text.
    EXPECT_FALSE(canonical_base64_length(at_limit + "AAAA").has_value());
}

} // namespace
} // namespace vesmar_core
