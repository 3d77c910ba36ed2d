/*
 * Keeps one on/off switch in a small JSON file beside the private record. Reading and writing
 * answer with the same object, {"enabled": true or false}, so the caller can treat both replies
 * alike. Writers take the icon lock and hold it until the file is written; the status query reads
 * without it.
 */
#include "app/src/service_icons.h"

#include "app/src/dispatcher/app.h"
#include "app/src/messages/messages.h"
#include "app/src/platform/read_file.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"

namespace vesmar_app::service_icons {
namespace {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

constexpr std::string_view kSettingFile = "service-icons-setting.json";
// The setting holds one small object; anything larger is not ours.
constexpr std::size_t kMaxSettingBytes = 1024;

Result<std::filesystem::path> setting_path(const App& app) {
    auto record = private_record_path(app);
    if (!record) {
        return std::unexpected(record.error());
    }
    return record->parent_path() / kSettingFile;
}

Json enabled_object(bool enabled) {
    Json value = Json::object();
    value["enabled"] = enabled;
    return value;
}

} // namespace

Result<Json> service_icon_status(const App& app) {
    auto path = setting_path(app);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto text = platform::read_file(*path, kMaxSettingBytes);
    if (!text) {
        // Only a missing file means the default, on. A file that is there but cannot be read is an
        // error, so a stored "off" is not silently reported as "on".
        if (text.error() == platform::FileError::Missing) {
            return enabled_object(true);
        }
        return fail(messages::kServiceIconUnavailable);
    }
    auto value = vesmar_core::parse_json(*text, vesmar_core::DuplicateKeys::Refuse);
    // The type is tested before the lookup below. Members other than "enabled" are ignored, while
    // a repeated key already fails in the parser.
    if (!value || !value->is_object()) {
        return fail(messages::kServiceIconUnavailable);
    }
    const auto enabled = value->find("enabled");
    if (enabled == value->end() || !enabled->is_boolean()) {
        return fail(messages::kServiceIconUnavailable);
    }
    return enabled_object(enabled->get<bool>());
}

Result<Json> set_service_icons(App& app, bool enabled) {
    // Held to the end of the function, so that two settings are written one after the other.
    auto guard = app.icon_access.writes.lock();
    if (guard.poisoned()) {
        return fail(messages::kServiceIconUnavailable);
    }
    auto path = setting_path(app);
    if (!path) {
        return std::unexpected(path.error());
    }
    Json value = enabled_object(enabled);
    if (auto written = atomic_json(*path, value); !written) {
        return std::unexpected(written.error());
    }
    // The new state is reported only once the write has succeeded.
    return value;
}

// Icons are not fetched yet: no request ever reaches the network.
Result<Json> get_service_icon(App&, std::string, std::string) {
    return fail(messages::kServiceIconUnavailable);
}

} // namespace vesmar_app::service_icons
