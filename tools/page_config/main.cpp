// vesmar_page_config NATIVE_UI_DIR CONFIG_OUTPUT.cpp COMMAND_TABLE_OUTPUT.h APP_INFO_OUTPUT.mjs
// Compiles native-ui/config and native-ui/package.json into the program's configuration source and the
// dispatcher's command list, and writes the page's generated `app-info` module.

#include "tools/common/files.h"
#include "tools/page_config/page_config.h"

#include <cstdio>
#include <filesystem>
#include <span>

// Reads the four inputs, checks them together through read_page_config and only then writes the
// three outputs, so a refused configuration leaves earlier outputs as they were. Returns 2 for a
// wrong argument count and 1 for a failed step.
int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() != 5) {
        std::fputs("usage: vesmar_page_config NATIVE_UI_DIR CONFIG_OUTPUT.cpp COMMAND_TABLE_OUTPUT.h "
                   "APP_INFO_OUTPUT.mjs\n",
                   stderr);
        return 2;
    }
    const std::filesystem::path ui = args[1];
    namespace tools = vesmar_tools;
    auto app = tools::read_text(ui / "config/app.json");
    auto commands = tools::read_text(ui / "config/commands.json");
    auto capabilities = tools::read_text(ui / "config/capabilities.json");
    auto package = tools::read_text(ui / "package.json");
    // All four reads have run by now, and the first failure in this order is the one reported.
    // Pointers avoid copying the texts into the list. The loop must pass before the results are
    // dereferenced below.
    for (const auto* input : {&app, &commands, &capabilities, &package}) {
        if (!*input) {
            std::fprintf(stderr, "page config: %s\n", input->error().c_str());
            return 1;
        }
    }
    const auto config = tools::page_config::read_page_config({*app, *commands, *capabilities, *package});
    if (!config) {
        std::fprintf(stderr, "page config: %s\n", config.error().c_str());
        return 1;
    }
    // The list is built before the loop starts, so all three writes are attempted even when the
    // first one fails.
    for (const auto& written :
         {tools::write_if_changed(args[2], tools::page_config::emit_config_source(*config)),
          tools::write_if_changed(args[3], tools::page_config::emit_command_table(*config)),
          tools::write_if_changed(args[4], tools::page_config::emit_app_info_module(*config))}) {
        if (!written) {
            std::fprintf(stderr, "page config: %s\n", written.error().c_str());
            return 1;
        }
    }
    return 0;
}
