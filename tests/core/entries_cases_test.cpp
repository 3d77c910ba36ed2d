// Runs the shared table of item-list cases (tests/fixtures/entries-cases.json, whose "$comment" describes
// it) against validate_entries. The page's tests run the same table against its own validator.
#include "tests/core/fixture_file.h"
#include "vesmar-core/src/formats/base64.h"
#include "vesmar-core/src/items/entries.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

using fixtures::read_fixture;

std::string text_of(const Json& value) {
    return std::string(value.get_ref<const Json::string_t&>());
}

// Expands the generators of the table's notation into plain JSON values.
class Expander {
public:
    Json expand(const Json& value) {
        if (value.is_array()) {
            Json out = Json::array();
            for (const auto& element : value) {
                out.push_back(expand(element));
            }
            return out;
        }
        if (!value.is_object()) {
            return value;
        }
        if (value.contains("$repeat")) {
            std::string out;
            for (std::uint64_t i = 0; i < value["times"].get<std::uint64_t>(); ++i) {
                out += text_of(value["$repeat"]);
            }
            return out;
        }
        if (value.contains("$concat")) {
            std::string out;
            for (const auto& part : value["$concat"]) {
                out += text_of(expand(part));
            }
            return out;
        }
        if (value.contains("$array")) {
            Json out = Json::array();
            for (std::uint64_t i = 0; i < value["count"].get<std::uint64_t>(); ++i) {
                std::string index = std::to_string(i);
                index.insert(0, 12 - index.size(), '0');
                out.push_back(expand(substitute(value["$array"], index)));
            }
            return out;
        }
        if (value.contains("$jpeg")) {
            return jpeg(value);
        }
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            out[key] = expand(member);
        }
        return out;
    }

private:
    static Json substitute(const Json& value, const std::string& index) {
        if (value.is_string()) {
            std::string text = text_of(value);
            for (auto at = text.find("{i}"); at != std::string::npos; at = text.find("{i}", at)) {
                text.replace(at, 3, index);
            }
            return text;
        }
        Json out = value;
        if (value.is_structured()) {
            for (auto it = out.begin(); it != out.end(); ++it) {
                *it = substitute(*it, index);
            }
        }
        return out;
    }

    Json jpeg(const Json& generator) {
        const std::string name = text_of(generator["$jpeg"]);
        if (!files_.contains(name)) {
            const std::string bytes = read_fixture(name);
            files_[name] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        std::vector<std::uint8_t> bytes = files_[name];
        if (generator.contains("length")) {
            bytes.resize(generator["length"].get<std::size_t>(), 0);
        }
        if (generator.contains("patch")) {
            for (const auto& patch : generator["patch"]) {
                bytes.at(patch[0].get<std::size_t>()) = patch[1].get<std::uint8_t>();
            }
        }
        return encode_base64(bytes);
    }

    std::map<std::string, std::vector<std::uint8_t>> files_;
};

std::string compact(const Json& value) {
    const auto text = dump_compact(value);
    return text ? std::string(text->data(), text->size()) : "<not UTF-8>";
}

Json load_cases() {
    auto table = parse_json(read_fixture("entries-cases.json"), DuplicateKeys::Refuse);
    EXPECT_TRUE(table.has_value()) << table.error();
    return table ? (*table)["cases"] : Json::array();
}

TEST(EntriesCases, EveryCaseGetsItsVerdictAndNormalisedList) {
    const Json cases = load_cases();
    ASSERT_FALSE(cases.empty());
    Expander expander;
    for (const auto& c : cases) {
        const std::string name = text_of(c["name"]);
        const auto result = validate_entries(expander.expand(c["input"]));
        if (!c["valid"].get<bool>()) {
            EXPECT_FALSE(result.has_value()) << name;
            if (!result) {
                EXPECT_EQ(result.error(), "Ongeldige of beschadigde Vesmar-kluis.") << name;
            }
            continue;
        }
        ASSERT_TRUE(result.has_value()) << name;
        EXPECT_EQ(compact(*result), compact(expander.expand(c["output"]))) << name;
    }
}

// A list already in its normal form is answered as such, with no copy; any other gets its normal form.
// Judged by the text: a list is its own normal form exactly when both write the same.
TEST(EntriesCases, AListIsTakenAsGivenExactlyWhenItIsItsOwnNormalForm) {
    Expander expander;
    std::size_t as_given = 0;
    std::size_t changed = 0;
    for (const auto& c : load_cases()) {
        if (!c["valid"].get<bool>()) {
            continue;
        }
        const std::string name = text_of(c["name"]);
        const Json input = expander.expand(c["input"]);
        const Json output = expander.expand(c["output"]);
        const auto normal = normal_form(input);
        ASSERT_TRUE(normal.has_value()) << name;
        if (compact(input) == compact(output)) {
            EXPECT_FALSE(normal->has_value()) << name;
            ++as_given;
        } else {
            ASSERT_TRUE(normal->has_value()) << name;
            EXPECT_EQ(compact(**normal), compact(output)) << name;
            ++changed;
        }
    }
    // The table holds lists of both kinds, so both answers are reached.
    EXPECT_GT(as_given, 0u);
    EXPECT_GT(changed, 0u);
}

// Our own tree sorts every object, so the comparison above cannot see key order; the page's runner can,
// and relies on the table writing each expected object in byte order. Check that on the text itself.
bool keys_in_byte_order(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first && !(previous < key)) {
                return false;
            }
            previous = key;
            first = false;
            if (!keys_in_byte_order(member)) {
                return false;
            }
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (!keys_in_byte_order(element)) {
                return false;
            }
        }
    }
    return true;
}

TEST(EntriesCases, ExpectedListsAreWrittenInByteOrder) {
    const auto table = nlohmann::ordered_json::parse(read_fixture("entries-cases.json"));
    for (const auto& c : table["cases"]) {
        if (c.contains("output")) {
            EXPECT_TRUE(keys_in_byte_order(c["output"])) << c["name"].get<std::string>();
        }
    }
}

} // namespace
} // namespace vesmar_core
