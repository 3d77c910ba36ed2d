// The HTTPS origin of a text, against a table whose expected values Node's URL parser worked out (the
// ctest "core.origin_cases_node" checks the table against Node again on every run).
#include "vesmar-core/src/autofill/autofill.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vesmar_core::autofill {
namespace {

std::string read_table() {
    std::ifstream in(std::string(VESMAR_FIXTURES_DIR) + "/origin-cases.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string as_text(const Json& value) {
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

// A case's input is a text, or [text, times] pieces joined.
std::string input_of(const Json& input) {
    if (input.is_string()) {
        return as_text(input);
    }
    std::string out;
    for (const auto& piece : input) {
        const auto text = as_text(piece[0]);
        for (std::uint64_t i = 0; i < piece[1].get<std::uint64_t>(); ++i) {
            out += text;
        }
    }
    return out;
}

TEST(HttpsOrigin, AgreesWithTheTable) {
    const auto table = parse_json(read_table(), DuplicateKeys::Refuse);
    ASSERT_TRUE(table) << table.error();
    ASSERT_TRUE(table->is_array());
    ASSERT_FALSE(table->empty());
    for (const auto& c : *table) {
        const auto input = input_of(c["input"]);
        const auto origin = https_origin(input, c["lenient"].get<bool>());
        const auto expected = c["origin"].is_null() ? std::optional<std::string>() : as_text(c["origin"]);
        EXPECT_EQ(origin, expected) << as_text(c["note"]);
    }
}

// The few rules of our own that a URL parser cannot tell: what a lenient text is, and that an address
// with invalid UTF-8 in it has no origin.
TEST(HttpsOrigin, LenientTextsAndInvalidUtf8) {
    EXPECT_EQ(https_origin("bank.example", true), "https://bank.example");
    EXPECT_EQ(https_origin("bank.example", false), std::nullopt);
    // "://" anywhere marks a scheme-bearing text: it is not given a second one.
    EXPECT_EQ(https_origin("bank.example/?next=https://a.example", true), std::nullopt);
    EXPECT_EQ(https_origin("ftp://bank.example", true), std::nullopt);
    EXPECT_EQ(https_origin("https://bank.example/\xFF", false), std::nullopt);
    EXPECT_EQ(https_origin("https://bank.example/\xC0\xAF", false), std::nullopt);
}

} // namespace
} // namespace vesmar_core::autofill
