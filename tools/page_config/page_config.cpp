#include "tools/page_config/page_config.h"

#include "tools/common/cpp_source.h"
#include "vesmar-core/src/formats/json.h"

#include <algorithm>
#include <set>

namespace vesmar_tools::page_config {

namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

constexpr std::string_view kEventListen = "event:allow-listen";
constexpr std::string_view kEventUnlisten = "event:allow-unlisten";

Result<Json> parse(std::string_view text, std::string_view name) {
    auto value = vesmar_core::parse_json(text, vesmar_core::DuplicateKeys::Refuse);
    if (!value || !value->is_object()) {
        return fail(std::string(name) + " is not a JSON object");
    }
    return std::move(*value);
}

Result<std::string> text(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() ||
        found->get_ref<const vesmar_core::SecureString&>().empty()) {
        return fail("missing text " + std::string(key));
    }
    const auto& value = found->get_ref<const vesmar_core::SecureString&>();
    return std::string(value.begin(), value.end());
}

Result<int> dimension(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() == 0 ||
        found->get<std::uint64_t>() > 100000) {
        return fail("missing size " + std::string(key));
    }
    return static_cast<int>(found->get<std::uint64_t>());
}

std::string json_text_or_null(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return "null";
    }
    const auto dumped = vesmar_core::dump_compact(*found);
    return dumped ? std::string(dumped->begin(), dumped->end()) : "null";
}

vesmar_core::Status read_window(const Json& app, PageConfig& config) {
    const auto windows = app.find("windows");
    if (windows == app.end() || !windows->is_array() || windows->size() != 1 || !(*windows)[0].is_object()) {
        return fail("the configuration must define exactly one window");
    }
    const Json& window = (*windows)[0];
    auto label = text(window, "label");
    auto url = text(window, "url");
    auto title = text(window, "title");
    auto width = dimension(window, "width");
    auto height = dimension(window, "height");
    auto min_width = dimension(window, "minWidth");
    auto min_height = dimension(window, "minHeight");
    if (!label || !url || !title || !width || !height || !min_width || !min_height) {
        return fail("the window needs label, url, title, width, height, minWidth and minHeight");
    }
    if (*label != "main") {
        return fail("the one window is labelled main");
    }
    if (*min_width > *width || *min_height > *height) {
        return fail("the window opens smaller than its minimum size");
    }
    config.window_label = *label;
    config.window_url = *url;
    config.window_title = *title;
    config.width = *width;
    config.height = *height;
    config.min_width = *min_width;
    config.min_height = *min_height;
    const auto colour = window.find("backgroundColor");
    if (colour == window.end() || !colour->is_object()) {
        return fail("the window needs backgroundColor");
    }
    int index = 0;
    for (std::string_view key : {"red", "green", "blue", "alpha"}) {
        const auto channel = colour->find(key);
        if (channel == colour->end() || !channel->is_number_unsigned() ||
            channel->get<std::uint64_t>() > 255) {
            return fail("backgroundColor channels are 0 to 255");
        }
        config.background[index++] = static_cast<int>(channel->get<std::uint64_t>());
    }
    return {};
}

vesmar_core::Status read_policy(const Json& app, PageConfig& config) {
    const auto security = app.find("security");
    const auto policy =
        security == app.end() || !security->is_object() ? security : security->find("contentSecurityPolicy");
    if (security == app.end() || !security->is_object() || policy == security->end() || !policy->is_array() ||
        policy->empty()) {
        return fail("security.contentSecurityPolicy must list the directives");
    }
    std::set<std::string> names;
    for (const Json& entry : *policy) {
        auto name = entry.is_object() ? text(entry, "directive") : fail("directive entry");
        const auto sources = entry.is_object() ? entry.find("sources") : entry.end();
        if (!name || sources == entry.end() || !sources->is_array() || sources->empty()) {
            return fail("every directive needs a name and sources");
        }
        if (!names.insert(*name).second) {
            return fail("directive named twice: " + *name);
        }
        std::string joined;
        for (const Json& source : *sources) {
            if (!source.is_string()) {
                return fail("a source is a text");
            }
            const auto& value = source.get_ref<const vesmar_core::SecureString&>();
            if (value.empty() || value.find_first_of(" ;,\t\r\n") != vesmar_core::SecureString::npos) {
                return fail("a source is one token");
            }
            joined += joined.empty() ? "" : " ";
            joined.append(value.begin(), value.end());
        }
        config.policy.push_back({*name, joined});
    }
    return {};
}

constexpr std::string_view kCommandKeys[] = {"name", "runs", "rewritesRecord", "granted"};
constexpr std::string_view kRuns[] = {"main", "task", "icon"};

bool command_name(std::string_view name) {
    return !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
           std::ranges::all_of(
               name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

Result<bool> flag(const Json& row, std::string_view key) {
    const auto found = row.find(key);
    if (found == row.end() || !found->is_boolean()) {
        return fail("needs " + std::string(key) + " true or false");
    }
    return found->get<bool>();
}

Result<Command> read_command(const Json& row) {
    if (!row.is_object() || row.size() != std::size(kCommandKeys) ||
        !std::ranges::all_of(kCommandKeys, [&](std::string_view key) { return row.contains(key); })) {
        return fail("every command has exactly name, runs, rewritesRecord and granted");
    }
    auto name = text(row, "name");
    if (!name || !command_name(*name)) {
        return fail("a command's name is lower-case letters, digits and underscores");
    }
    auto runs = text(row, "runs");
    auto rewrites = flag(row, "rewritesRecord");
    auto granted = flag(row, "granted");
    if (!runs || std::ranges::find(kRuns, *runs) == std::end(kRuns)) {
        return fail("command " + *name + " runs on main, task or icon");
    }
    if (!rewrites || !granted) {
        return fail("command " + *name + " " + (!rewrites ? rewrites.error() : granted.error()));
    }
    return Command{.name = *name, .runs = *runs, .rewrites_record = *rewrites, .granted = *granted};
}

vesmar_core::Status read_commands(const Json& commands, const Json& capabilities, PageConfig& config) {
    const auto table = commands.find("commands");
    if (commands.size() != 1 || table == commands.end() || !table->is_array() || table->empty()) {
        return fail("config/commands.json holds the one list `commands`");
    }
    std::set<std::string> granted;
    std::set<std::string> names;
    for (const Json& row : *table) {
        auto command = read_command(row);
        if (!command) {
            return std::unexpected(command.error());
        }
        if (!names.insert(command->name).second) {
            return fail("command named twice: " + command->name);
        }
        if (command->granted) {
            granted.insert(command->name);
        }
        config.table.push_back(std::move(*command));
    }
    auto window_list = capabilities.find("windows");
    const auto local = capabilities.find("local");
    const auto grants = capabilities.find("permissions");
    if (window_list == capabilities.end() || *window_list != Json::array({"main"}) ||
        local == capabilities.end() || *local != Json(true) || grants == capabilities.end() ||
        !grants->is_array()) {
        return fail("the capability grants window main alone, for local documents only");
    }
    for (const Json& grant : *grants) {
        const auto* identifier =
            grant.is_string() ? &grant.get_ref<const vesmar_core::SecureString&>() : nullptr;
        if (identifier != nullptr && *identifier == kEventListen) {
            config.event_listen = true;
        } else if (identifier != nullptr && *identifier == kEventUnlisten) {
            config.event_unlisten = true;
        } else {
            return fail("the capability grants only the event operations; commands are granted in "
                        "config/commands.json");
        }
    }
    config.commands.assign(granted.begin(), granted.end());
    return {};
}

} // namespace

Result<PageConfig> read_page_config(const Inputs& inputs) {
    auto app = parse(inputs.app, "config/app.json");
    auto commands = parse(inputs.commands, "config/commands.json");
    auto capabilities = parse(inputs.capabilities, "config/capabilities.json");
    auto package = parse(inputs.package, "package.json");
    if (!app || !commands || !capabilities || !package) {
        return fail(!app            ? app.error()
                    : !commands     ? commands.error()
                    : !capabilities ? capabilities.error()
                                    : package.error());
    }
    PageConfig config;
    auto identifier = text(*app, "identifier");
    auto product = text(*app, "productName");
    auto version = text(*app, "version");
    auto package_version = text(*package, "version");
    if (!identifier || !product || !version) {
        return fail("config/app.json needs identifier, productName and version");
    }
    if (!package_version || *package_version != *version) {
        return fail("package.json must carry the program's version " + *version);
    }
    config.identifier = *identifier;
    config.product_name = *product;
    config.version = *version;
    if (auto status = read_window(*app, config); !status) {
        return std::unexpected(status.error());
    }
    if (auto status = read_policy(*app, config); !status) {
        return std::unexpected(status.error());
    }
    if (auto status = read_commands(*commands, *capabilities, config); !status) {
        return std::unexpected(status.error());
    }
    config.package_description = inputs.package;
    config.author_json = json_text_or_null(*package, "author");
    config.copyright_json = json_text_or_null(*package, "copyright");
    return config;
}

std::string emit_config_source(const PageConfig& config) {
    std::string out =
        "// Generated at build time from native-ui/config and native-ui/package.json. Do not edit.\n"
        "#include \"app/src/shell/compiled_page.h\"\n\n"
        "#include <string_view>\n\n"
        "namespace vesmar_app::shell {\n\nnamespace {\n\n"
        "constexpr CspDirective kPolicy[] = {\n";
    for (const Directive& directive : config.policy) {
        out += "    {" + cpp_string_literal(directive.name) + ", " + cpp_string_literal(directive.sources) +
               "},\n";
    }
    out += "};\n\nconstexpr std::string_view kCommands[] = {\n";
    for (const std::string& command : config.commands) {
        out += "    " + cpp_string_literal(command) + ",\n";
    }
    out += "};\n\nconstexpr AppConfig kConfig{\n";
    out += "    .identifier = " + cpp_string_literal(config.identifier) + ",\n";
    out += "    .product_name = " + cpp_string_literal(config.product_name) + ",\n";
    out += "    .version = " + cpp_string_literal(config.version) + ",\n";
    out += "    .main_window = {.label = " + cpp_string_literal(config.window_label) +
           ", .url = " + cpp_string_literal(config.window_url) +
           ", .title = " + cpp_string_literal(config.window_title) +
           ", .width = " + std::to_string(config.width) + ", .height = " + std::to_string(config.height) +
           ", .min_width = " + std::to_string(config.min_width) +
           ", .min_height = " + std::to_string(config.min_height) + ", .background = {" +
           std::to_string(config.background[0]) + ", " + std::to_string(config.background[1]) + ", " +
           std::to_string(config.background[2]) + ", " + std::to_string(config.background[3]) + "}},\n";
    out += "    .content_security_policy = kPolicy,\n";
    out += "    .package_description = " + cpp_string_literal(config.package_description) + ",\n};\n\n";
    out += "constexpr Permissions kPermissions{\n    .window = " + cpp_string_literal(config.window_label) +
           ",\n    .commands = kCommands,\n    .event_listen = " + (config.event_listen ? "true" : "false") +
           ",\n    .event_unlisten = " + (config.event_unlisten ? "true" : "false") + ",\n};\n\n";
    out += "} // namespace\n\n"
           "const AppConfig& compiled_app_config() {\n    return kConfig;\n}\n\n"
           "const Permissions& compiled_permissions() {\n    return kPermissions;\n}\n\n"
           "} // namespace vesmar_app::shell\n";
    return out;
}

std::string emit_command_table(const PageConfig& config) {
    std::string out =
        "#pragma once\n"
        "// Generated at build time from native-ui/config/commands.json, the one table of the "
        "commands. Do not edit.\n"
        "// Every command in the table's order, as COMMAND(name, how it runs); `run_<name>` of the "
        "dispatcher answers it.\n\n"
        "#define VESMAR_COMMAND_TABLE(COMMAND) \\\n";
    for (const Command& command : config.table) {
        std::string runs = command.runs;
        runs.front() = static_cast<char>(runs.front() - 'a' + 'A');
        out += "    COMMAND(" + command.name + ", " + runs + ") \\\n";
    }
    out += "\n";
    return out;
}

std::string emit_app_info_module(const PageConfig& config) {
    const auto js_text = [](const std::string& value) {
        vesmar_core::SecureString out;
        vesmar_core::append_json_string(out, value);
        return std::string(out.begin(), out.end());
    };
    return "// Generated at build time from the page's package metadata. Do not edit.\n"
           "export const APP_INFO = Object.freeze({\n"
           "  name: " +
           js_text(config.product_name) + ",\n  version: " + js_text(config.version) +
           ",\n  author: " + config.author_json + ",\n  copyright: " + config.copyright_json +
           ",\n  platform: \"web\",\n});\n";
}

} // namespace vesmar_tools::page_config
