// The spreadsheet import and export read the type table as text and follow its order, which the case
// table (entries_cases_test) cannot see: it only checks which members each type takes.
#include "vesmar-core/src/items/entries.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vesmar_core {
namespace {

TEST(TypeLimits, IsOneStrictJsonTextOfTheThirteenTypesInOrder) {
    ASSERT_TRUE(parse_json(type_limits, DuplicateKeys::Refuse).has_value());
    const auto table = nlohmann::ordered_json::parse(type_limits);
    // Laid out as the table is kept: two spaces a level, one field a line, one line break at the end.
    EXPECT_EQ(table.dump(2) + "\n", type_limits);
    std::vector<std::string> types;
    for (const auto& [type, members] : table.items()) {
        types.push_back(type);
        for (const auto& [member, limit] : members.items()) {
            EXPECT_TRUE(limit.is_number_unsigned()) << type << "." << member;
        }
    }
    const std::vector<std::string> expected = {"login",    "serial", "server", "cloudflare", "api",
                                               "database", "wifi",   "email",  "internet",   "streaming",
                                               "note",     "custom", "router"};
    EXPECT_EQ(types, expected);
}

} // namespace
} // namespace vesmar_core
