#pragma once
// Compiles the window and security configuration, the command table with the permission list it grants,
// and the page's package metadata from native-ui/ into C++ source, and writes the page's `app-info`
// module from the same metadata, so that the program, the test host and the page all state one set of
// facts.

#include "vesmar-core/src/messages/message.h"

#include <string>
#include <string_view>
#include <vector>

namespace vesmar_tools::page_config {

struct Inputs {
    std::string app;          // config/app.json
    std::string commands;     // config/commands.json: the command table
    std::string capabilities; // config/capabilities.json: what window `main` is granted besides
    std::string package;      // package.json: the page's package metadata
};

// One row of the command table, in which every command of the native side is named once.
struct Command {
    std::string name;
    std::string runs;     // "main": synchronous on the main thread; "task": a task of the runtime; "icon":
                          // on the icon workers
    bool rewrites_record; // the host itself rewrites vault.json (its `meta`, its reserve copies); not
                          // write_record, which stores the page's own record
    bool granted;         // in the permission list of window `main`
};

struct Directive {
    std::string name;
    std::string sources;
};

struct PageConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string window_label;
    std::string window_url;
    std::string window_title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    int background[4] = {0, 0, 0, 0};
    std::vector<Directive> policy;
    std::vector<Command> table;        // in the table's order
    std::vector<std::string> commands; // the granted ones, sorted
    bool event_listen = false;
    bool event_unlisten = false;
    std::string package_description;
    std::string author_json;    // the metadata's `author` as a JSON value text, "null" when absent
    std::string copyright_json; // likewise `copyright`
};

// Reads and cross-checks everything; a window other than `main`, a command named twice or not fully
// described, a command granted in the capability file, or a package version that differs from the
// program's stops the build.
vesmar_core::Result<PageConfig> read_page_config(const Inputs& inputs);

std::string emit_config_source(const PageConfig& config);
// The dispatcher's list of the commands (app/src/dispatcher/command_table.h).
std::string emit_command_table(const PageConfig& config);
std::string emit_app_info_module(const PageConfig& config);

} // namespace vesmar_tools::page_config
