/*
 * Pins down the strict JSON reader and the compact writer, partly by tables of exact inputs and
 * outputs and partly by running nlohmann's own parser and dump() beside them. Text goes through
 * parse_json into a Json tree, and dump_compact or append_compact turns a tree back into bytes, so
 * several tests read a text and compare what is written from it. Refusal is an empty result rather
 * than an exception, which is why has_value() is checked before a result is used. The TakenMember
 * test covers the variant of parse_json that leaves one string out of the tree and hands back its
 * place in the input.
 */
#include "vesmar-core/src/formats/json.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

// The table states only whether a text is accepted. Which of two repeated values survives under
// KeepLast is checked separately after the loop.
TEST(StrictJson, RefusesWhatNlohmannWouldAcceptSilently) {
    struct Case {
        // A std::string rather than a C string, because two cases hold a zero byte and need their
        // length given: {"a":1}, the zero byte and ,"a":2} make 7 + 1 + 7 = 15 bytes.
        std::string text;
        DuplicateKeys mode;
        bool ok;
    };
    // A byte order mark is refused both at the very start and after a space. Under Refuse, keys
    // are compared within one object only: [{"b":1},{"b":2}] passes because each b has its own
    // object, and so does an a nested inside the value of another a.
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
        // nlohmann takes a zero byte for the end of the input and would ignore whatever follows it.
        {std::string("{}\0", 3), DuplicateKeys::KeepLast, false},
        {std::string("{\"a\":1}\0,\"a\":2}", 15), DuplicateKeys::Refuse, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_json(c.text, c.mode).has_value(), c.ok) << c.text;
    }
    EXPECT_EQ((*parse_json("{\"a\":1,\"a\":2}", DuplicateKeys::KeepLast))["a"], 2);
}

TEST(StrictJson, FollowsTheJsonGrammarToTheByte) {
    struct Case {
        std::string text;
        std::optional<std::string> written; // the compact form read back, or nothing when refused
    };
    const Case cases[] = {
        // Escapes, surrogate pairs and UTF-8 as they stand.
        {R"(["\"\\\/\b\f\n\r\t"])", "[\"\\\"\\\\/\\b\\f\\n\\r\\t\"]"},
        {R"(["\u00e9\u00C9\u20ac\ud83d\ude00"])", "[\"\xC3\xA9\xC3\x89\xE2\x82\xAC\xF0\x9F\x98\x80\"]"},
        {"[\"\xF0\x9F\x98\x80\x7F\"]", "[\"\xF0\x9F\x98\x80\x7F\"]"},
        {R"(["\u0000"])", R"(["\u0000"])"},
        {R"(["\ud83d"])", {}},
        {R"(["\ud83d\u0041"])", {}},
        {R"(["\ude00"])", {}},
        {R"(["\u12"])", {}},
        {R"(["\x41"])", {}},
        {"[\"\t\"]", {}},
        {"[\"\xC0\xAF\"]", {}},
        {"[\"\xED\xA0\x80\"]", {}},
        {"[\"\xF4\x90\x80\x80\"]", {}},
        {"[\"\xE2\x82\"]", {}},
        {"[\"abc", {}},
        // Numbers: the grammar, and the type each gets.
        {"[0,-0,1.5,-2,1E+2,2e-1,18446744073709551616]", "[0,0,1.5,-2,100.0,0.2,1.8446744073709552e+19]"},
        {"[-9223372036854775808,-9223372036854775809]", "[-9223372036854775808,-9.223372036854776e+18]"},
        {"[1e-400]", "[0.0]"},
        {"[1e400]", {}},
        {"[-1e400]", {}},
        {"[01]", {}},
        {"[1.]", {}},
        {"[.5]", {}},
        {"[+1]", {}},
        {"[-]", {}},
        {"[1e]", {}},
        {"[1e+]", {}},
        // Literals, separators and structure.
        {"[true,false,null]", "[true,false,null]"},
        {"[tru]", {}},
        {"[nulL]", {}},
        {"[1,]", {}},
        {"{\"a\":1,}", {}},
        {"{\"a\" 1}", {}},
        {"{1:1}", {}},
        {"[1 2]", {}},
        {"{\"\":[]}", "{\"\":[]}"},
        {std::string("\0", 1), {}},
        {"\f[]", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_json(c.text, DuplicateKeys::Refuse);
        // Must stop the test on a mismatch, since the comparison below dereferences c.written
        // whenever the text parsed.
        ASSERT_EQ(parsed.has_value(), c.written.has_value()) << c.text;
        if (parsed) {
            const auto written = dump_compact(*parsed);
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(std::string(written->data(), written->size()), *c.written) << c.text;
        }
    }
}

// Each text is parsed twice, once plainly and once with a TakenMember. If the member was taken,
// its text is put back into the second tree, and then both trees must be equal; if it was not,
// they must be equal as they stand.
TEST(StrictJson, TakenMemberReadsExactlyAsTheTreeWould) {
    const std::vector<std::string_view> top = {"data"};
    const std::vector<std::string_view> nested = {"envelope", "data"};
    struct Case {
        std::string text;
        const std::vector<std::string_view>* path;
        DuplicateKeys mode;
        std::optional<std::string> taken; // the member's text when it is kept out of the tree
    };
    // A member is taken only when the path leads to it exactly from the root through objects, its
    // value is a string, and that string has no escapes, so that its raw bytes already are its
    // value. Raw UTF-8 and the empty string qualify; a\/b does not. With KeepLast the last
    // occurrence decides: "x" followed by 5 takes nothing, and 5 followed by "y" takes y.
    const Case cases[] = {
        {R"({"data":"abc","x":[1]})", &top, DuplicateKeys::Refuse, "abc"},
        {R"({"data":"a\u00e9b"})", &top, DuplicateKeys::Refuse, {}},
        {R"({"data":"a\"b"})", &top, DuplicateKeys::Refuse, {}},
        {R"({"data": "a\u00e9b","data":"c"})", &top, DuplicateKeys::KeepLast, "c"},
        {R"({"data":"c","data":"a\/b"})", &top, DuplicateKeys::KeepLast, {}},
        {"{\"data\":\"a\xC3\xA9\"}", &top, DuplicateKeys::Refuse, "a\xC3\xA9"},
        {R"({"data":""})", &top, DuplicateKeys::Refuse, ""},
        {R"({"data":5})", &top, DuplicateKeys::Refuse, {}},
        {R"({"data":null})", &top, DuplicateKeys::Refuse, {}},
        {R"({"data":{"data":"x"}})", &top, DuplicateKeys::Refuse, {}},
        {R"({"outer":{"data":"x"}})", &top, DuplicateKeys::Refuse, {}},
        {R"([{"data":"x"}])", &top, DuplicateKeys::Refuse, {}},
        {R"({"data":"x","data":5})", &top, DuplicateKeys::KeepLast, {}},
        {R"({"data":5,"data":"y"})", &top, DuplicateKeys::KeepLast, "y"},
        {R"({"data":"x","data":"yz"})", &top, DuplicateKeys::KeepLast, "yz"},
        {R"({"data":"x","data":"y"})", &top, DuplicateKeys::Refuse, {}},
        {R"({"meta":{"data":"y"},"envelope":{"data":"x"}})", &nested, DuplicateKeys::Refuse, "x"},
        {R"({"envelope":{"data":"x"},"meta":{"data":"y"}})", &nested, DuplicateKeys::Refuse, "x"},
        {R"({"envelope":[{"data":"x"}]})", &nested, DuplicateKeys::Refuse, {}},
        {R"({"envelope":{"inner":{"data":"x"}}})", &nested, DuplicateKeys::Refuse, {}},
        {R"([{"envelope":{"data":"x"}}])", &nested, DuplicateKeys::Refuse, {}},
        {R"({"data":"x"})", &nested, DuplicateKeys::Refuse, {}},
        // Refused as parse_json refuses them, wherever the fault lies.
        {"{\"envelope\":{\"data\":\"\xFF\"}}", &nested, DuplicateKeys::Refuse, {}},
        {"{\"envelope\":{\"data\":\"a\tb\"}}", &nested, DuplicateKeys::Refuse, {}},
        {R"({"envelope":{"data":"x"}} [])", &nested, DuplicateKeys::Refuse, {}},
        {R"({"envelope":{"data":"x"},"envelope":1})", &nested, DuplicateKeys::Refuse, {}},
        {R"({"envelope":{"data":"x","data":"x"}})", &nested, DuplicateKeys::Refuse, {}},
        {R"({"envelope":{"data":"x)", &nested, DuplicateKeys::Refuse, {}},
    };
    for (const auto& c : cases) {
        const auto plain = parse_json(c.text, c.mode);
        // Made anew for each case, so that a member taken from one text cannot pass for one taken
        // from the next.
        TakenMember member(*c.path);
        auto kept_out = parse_json(c.text, c.mode, member);
        ASSERT_EQ(kept_out.has_value(), plain.has_value()) << c.text;
        // Checked before refused texts are skipped, because taken must also be false for them. In
        // {"envelope":{"data":"x"}} [] the member is complete before the fault is reached, and
        // still must not be reported.
        EXPECT_EQ(member.taken, c.taken.has_value()) << c.text;
        if (!plain) {
            continue;
        }
        if (member.taken) {
            EXPECT_EQ(member.text, *c.taken) << c.text;
            // Where it stands in the text, which a reader may then keep in place of a copy.
            EXPECT_GE(member.text.data(), c.text.data()) << c.text;
            EXPECT_LE(member.text.data() + member.text.size(), c.text.data() + c.text.size()) << c.text;
            // Walks to the member's place in the second tree. operator[] on a non-const object
            // adds a null for a missing key, so a member dropped altogether would show up as null
            // and fail the comparison with the empty string that has to stand there.
            Json* at = &*kept_out;
            for (const auto key : *c.path) {
                at = &(*at)[Json::string_t(key)];
            }
            EXPECT_EQ(*at, Json(Json::string_t())) << c.text;
            *at = Json::string_t(member.text);
        }
        EXPECT_EQ(*kept_out, *plain) << c.text;
    }
}

// Both sides of the limit are tested, 128 accepted and 129 refused. The 100000-level text has to
// come back as an ordinary refusal too, however far past the limit it goes.
TEST(StrictJson, BoundsNestingAt128Levels) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(128), DuplicateKeys::Refuse).has_value());
    EXPECT_FALSE(parse_json(nested(129), DuplicateKeys::Refuse).has_value());
    EXPECT_FALSE(parse_json(nested(100000), DuplicateKeys::Refuse).has_value());
}

// The parser accepts all of these texts; plain_unsigned then decides by the type a number was
// given, not by its numeric value. So 7.0 and 7e0 yield nothing although they equal 7, and -0
// yields nothing although it is written back as 0. 18446744073709551615 is the last value that
// fits, and one more has already become a double.
TEST(StrictJson, TellsPlainIntegersFromFractionsAndExponents) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"7", 7},   {"0", 0},   {"18446744073709551615", UINT64_MAX}, {"7.0", {}},  {"7e0", {}},
        {"-0", {}}, {"-1", {}}, {"18446744073709551616", {}},         {"\"7\"", {}}};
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
    EXPECT_EQ(std::string(text->data(), text->size()),
              "{\"a\":[true,null],\"b\":\"a/\xC3\xA9\\\"\\\\\\u0001\\n\"}");

    SecureString out;
    append_json_string(out, "a/\xC3\xA9\"\\\x01\x1f\b\t\f\r");
    EXPECT_EQ(std::string(out.data(), out.size()), "\"a/\xC3\xA9\\\"\\\\\\u0001\\u001f\\b\\t\\f\\r\"");
}

// Long enough that the character that matters stands at each place of the scans' 64-, 16- and 8-byte
// steps, where each hands over to the next and at last to the byte loop.
constexpr std::size_t kLongText = 150;

// The reader must take every string exactly as nlohmann's strict parser does, wherever in a long string
// the byte that needs attention stands.
TEST(StrictJson, ReadsLongStringsAsNlohmannDoes) {
    // These are pieces of JSON source, so the first is an escaped quote and belongs to the string,
    // while the last is a bare quote that ends the string early and leaves stray text behind it.
    const std::string specials[] = {
        "\\\"",     "\\n",          "\\u00e9", "\xC3\xA9", "\xF0\x9F\x94\x91",
        "\x7F", // accepted
        "\x01",     "\x1F",         "\t",      "\x80",     "\xFF",
        "\xC0\x80", "\xED\xA0\x80", "\"", // refused
    };
    // Inserting at each index from 0 to 149 gives 150 positions for each of the 14 specials, with
    // at least one plain character following.
    for (std::size_t at = 0; at < kLongText; ++at) {
        for (const auto& special : specials) {
            std::string text(kLongText, 'n');
            text.insert(at, special);
            const std::string document = "[\"" + text + "\"]";
            const auto ours = parse_json(document, DuplicateKeys::Refuse);
            std::optional<Json> theirs;
            // Json::parse reports a refusal by throwing. Swallowing the exception leaves theirs
            // empty, which puts both parsers' answers in the same form for the comparison.
            try {
                theirs = Json::parse(document);
            } catch (const std::exception&) {
            }
            ASSERT_EQ(ours.has_value(), theirs.has_value()) << at << " " << special;
            if (ours) {
                EXPECT_EQ(*ours, *theirs) << at << " " << special;
            }
        }
    }
}

// The writer of our own must give nlohmann's dump() byte for byte (sealed vaults and their digests are made
// of these bytes) and refuse what it refuses.
TEST(StrictJson, CompactWriterWritesWhatNlohmannWrites) {
    // The smallest 64-bit integer is spelled as -9223372036854775807LL - 1 because
    // 9223372036854775808 does not fit a long long, and the minus sign is applied only after the
    // literal has been read.
    std::vector<Json> values = {
        Json(nullptr),
        Json(false),
        Json(-9223372036854775807LL - 1),
        Json(UINT64_MAX),
        Json(1.5),
        Json(-0.0),
        Json(1e100),
        Json("\x7f del and \xF0\x9F\x94\x91 key"),
        Json::array(),
        Json::object(),
        Json::parse(R"({"z":{"b":[1,-2,3.25],"a":"x"},"a":null})"),
    };
    for (std::size_t at = 0; at < kLongText; ++at) {
        for (const char* special :
             {"\"", "\\", "\x01", "\x1F", "\b", "\t", "\n", "\f", "\r", "\xC3\xA9", "\xE2\x82\xAC"}) {
            std::string text(kLongText, 'n');
            text.insert(at, special);
            values.emplace_back(text);
            // The same text serves as key and as value, because keys need escaping just as values
            // do.
            values.push_back(Json::object({{text, text}}));
        }
    }
    for (const auto& value : values) {
        const auto written = dump_compact(value);
        ASSERT_TRUE(written.has_value());
        // Going through c_str() loses nothing: dump() escapes control characters, so its output
        // has no zero byte that could cut the copy short.
        EXPECT_EQ(std::string(written->data(), written->size()), std::string(value.dump().c_str()));
    }
    for (std::size_t at = 0; at < kLongText; ++at) {
        // In order: a continuation byte with no lead, an overlong form, an encoded surrogate, a
        // code point above U+10FFFF, and a three-byte character that lacks its last byte.
        for (const char* broken : {"\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
            std::string text(kLongText, 'n');
            text.insert(at, broken);
            EXPECT_THROW((void)Json(text).dump(), std::exception) << at;
            EXPECT_FALSE(dump_compact(Json(text)).has_value()) << at;
            EXPECT_FALSE(dump_compact(Json::object({{text, 1}})).has_value()) << at;
        }
    }
}

// A reply writes a value into text it has begun: the value's bytes follow what stands, with the room
// asked for; a value that cannot be written leaves the text as it was.
TEST(StrictJson, AppendedTextIsTheCompactTextAfterWhatStands) {
    const Json value = Json::parse(R"({"b":["x\n\"y",2],"a":{"c":null}})");
    SecureString out = "{\"head\":";
    ASSERT_TRUE(append_compact(out, value, 100).has_value());
    EXPECT_EQ(std::string(out.data(), out.size()), "{\"head\":" + std::string(dump_compact(value)->c_str()));
    // The 100 bytes are room beyond the finished text, not a total: they must still be free after
    // the head and the value are both in place.
    EXPECT_GE(out.capacity(), out.size() + 100);

    const std::string before(out.data(), out.size());
    // The fault sits in the second element, after "fine" and the key, so text that could be
    // written comes before it. None of that may remain in out after the failure.
    const Json broken = Json::array({"fine", Json::object({{"key", "\xC0\x80"}})});
    EXPECT_FALSE(append_compact(out, broken).has_value());
    EXPECT_EQ(std::string(out.data(), out.size()), before);
}

} // namespace
} // namespace vesmar_core
