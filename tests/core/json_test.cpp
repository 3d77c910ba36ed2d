#include "vesmar-core/src/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vesmar_core {
namespace {

TEST(StrictJson, RefusesWhatNlohmannWouldAcceptSilently) {
    struct Case {
        std::string text;
        DuplicateKeys mode;
        bool ok;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF{}", DuplicateKeys::KeepLast, false},
        {"{} x", DuplicateKeys::KeepLast, false},
        {"{}{}", DuplicateKeys::KeepLast, false},
        {" \t\r\n{} \n", DuplicateKeys::KeepLast, true},
        {"{\"a\":1,\"a\":1}", DuplicateKeys::Refuse, false},
        {"{\"a\":1,\"a\":2}", DuplicateKeys::KeepLast, true},
        {"{\"a\":{\"b\":1,\"b\":2}}", DuplicateKeys::Refuse, false},
        {"[{\"b\":1},{\"b\":2}]", DuplicateKeys::Refuse, true},
        // The same key spelled with an escape is still the same key.
        {"{\"a\":1,\"\\u0061\":2}", DuplicateKeys::Refuse, false},
        {"{\"a\":{\"b\":1},\"a\":2}", DuplicateKeys::Refuse, false},
        {"{\"a\":{\"a\":1}}", DuplicateKeys::Refuse, true},
        {" \xEF\xBB\xBF{}", DuplicateKeys::KeepLast, false},
        {"\xEF\xBB\xBF", DuplicateKeys::KeepLast, false},
        {"\"\xFF\"", DuplicateKeys::KeepLast, false},
        {"", DuplicateKeys::KeepLast, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_json(c.text, c.mode).has_value(), c.ok) << c.text;
    }
    EXPECT_EQ((*parse_json("{\"a\":1,\"a\":2}", DuplicateKeys::KeepLast))["a"], 2);
}

TEST(StrictJson, BoundsNestingAt128Levels) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(128), DuplicateKeys::Refuse).has_value());
    EXPECT_FALSE(parse_json(nested(129), DuplicateKeys::Refuse).has_value());
    EXPECT_FALSE(parse_json(nested(100000), DuplicateKeys::Refuse).has_value());
}

TEST(StrictJson, TellsPlainIntegersFromFractionsAndExponents) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {{"7", 7},          {"0", 0},   {"18446744073709551615", UINT64_MAX},
                          {"7.0", {}},       {"7e0", {}}, {"-0", {}},
                          {"-1", {}},        {"18446744073709551616", {}}, {"\"7\"", {}}};
    for (const auto& c : cases) {
        auto parsed = parse_json(c.text, DuplicateKeys::Refuse);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(plain_unsigned(*parsed), c.value) << c.text;
    }
}

TEST(StrictJson, CompactWriterEscapesOnlyWhatItMust) {
    auto value = parse_json(R"({"b":"a/\u00e9\"\\\u0001\n","a":[true,null]})", DuplicateKeys::Refuse);
    ASSERT_TRUE(value.has_value());
    auto text = dump_compact(*value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::string(text->data(), text->size()), "{\"a\":[true,null],\"b\":\"a/\xC3\xA9\\\"\\\\\\u0001\\n\"}");

    SecureString out;
    append_json_string(out, "a/\xC3\xA9\"\\\x01\x1f\b\t\f\r");
    EXPECT_EQ(std::string(out.data(), out.size()), "\"a/\xC3\xA9\\\"\\\\\\u0001\\u001f\\b\\t\\f\\r\"");
}

} // namespace
} // namespace vesmar_core
