// The command table is the one place where a command is named: the configuration compiler makes the
// permission list and the dispatcher's list from it, and stops the build on a row it cannot trust rather
// than leave a command out of either.
#include "tools/common/files.h"
#include "tools/page_config/page_config.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace page_config = vesmar_tools::page_config;

std::string ui_file(const std::string& name) {
    return vesmar_tools::read_text(std::string(VESMAR_UI_DIR) + "/" + name).value_or("<unreadable>");
}

// Only the command table and, if given, the capabilities differ between cases; the other two
// inputs are the real files, so the outcome turns on what the case changes.
page_config::Inputs inputs(std::string commands,
                           std::string capabilities = ui_file("config/capabilities.json")) {
    return {.app = ui_file("config/app.json"),
            .commands = std::move(commands),
            .capabilities = std::move(capabilities),
            .package = ui_file("package.json")};
}

// row("app_info") gives {"name": "app_info", "runs": "task", "rewritesRecord": false, "granted":
// true}. The name goes in without escaping.
std::string row(const std::string& name,
                const std::string& rest = R"("runs": "task", "rewritesRecord": false, "granted": true)") {
    return R"({"name": ")" + name + R"(", )" + rest + "}";
}

std::string table(const std::vector<std::string>& rows) {
    std::string out = R"({"commands": [)";
    for (const auto& each : rows) {
        // Only before the first row does the text end in "[", since every row ends in "}"; so each
        // later row gets a comma in front. No rows give an empty list.
        out += (out.back() == '[' ? "" : ",") + each;
    }
    return out + "]}";
}

// One table gives two lists: the permissions hold the granted names in sorted order, while the
// dispatcher's list holds every row in table order, the one that is not granted included.
TEST(PageConfig, TheTableMakesThePermissionListAndTheDispatchersList) {
    const auto config = page_config::read_page_config(inputs(table({
        row("zeta_sync", R"("runs": "task", "rewritesRecord": true, "granted": true)"),
        row("alpha_info", R"("runs": "main", "rewritesRecord": false, "granted": true)"),
        row("hidden_probe", R"("runs": "icon", "rewritesRecord": false, "granted": false)"),
    })));
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->commands, (std::vector<std::string>{"alpha_info", "zeta_sync"})) << "granted, sorted";
    EXPECT_TRUE(config->event_listen && config->event_unlisten);
    const auto list = page_config::emit_command_table(*config);
    const auto first = list.find("    COMMAND(zeta_sync, Task) \\\n");
    const auto second = list.find("    COMMAND(alpha_info, Main) \\\n");
    const auto third = list.find("    COMMAND(hidden_probe, Icon) \\\n");
    // find gives npos, the largest possible value, when a text is missing. With the third found,
    // the chain of comparisons below also proves that the first and second were found.
    ASSERT_NE(third, std::string::npos) << list;
    EXPECT_TRUE(first < second && second < third) << "in the table's order: " << list;
}

// Each case departs from an acceptable table in one respect, so a case that is accepted points at
// the check that did not hold.
TEST(PageConfig, ARowItCannotTrustStopsTheBuild) {
    const std::vector<std::pair<std::string, page_config::Inputs>> cases = {
        {"a name twice", inputs(table({row("app_info"), row("app_info")}))},
        {"a name in capitals", inputs(table({row("App_info")}))},
        {"no name", inputs(table({row("")}))},
        {"a way of running the dispatcher has not",
         inputs(table({row("app_info", R"("runs": "pool", "rewritesRecord": false, "granted": true)")}))},
        {"a column missing", inputs(table({row("app_info", R"("runs": "main", "granted": true)")}))},
        {"a column misspelt",
         inputs(table({row("app_info", R"("runs": "main", "rewritesrecord": false, "granted": true)")}))},
        {"a column too many",
         inputs(table(
             {row("app_info", R"("runs": "main", "rewritesRecord": false, "granted": true, "x": 1)")}))},
        {"a flag that is no boolean",
         inputs(table({row("app_info", R"("runs": "main", "rewritesRecord": "no", "granted": true)")}))},
        {"no commands", inputs(table({}))},
        {"a command granted beside the table",
         inputs(
             table({row("app_info")}),
             R"({"windows": ["main"], "local": true, "permissions": ["event:allow-listen", "allow-app-info"]})")},
    };
    for (const auto& [name, given] : cases) {
        EXPECT_FALSE(page_config::read_page_config(given)) << name;
    }
}

} // namespace
