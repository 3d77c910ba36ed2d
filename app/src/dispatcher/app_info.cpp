#include "app/src/dispatcher/app_info.h"

#include "app/src/dispatcher/app.h"
#include "app/src/dispatcher/interface_language.h"

#include <cstdio>
#include <cstdlib>

namespace vesmar_app {
namespace {

// The page's desktop behaviour and other editions' readers accept only this platform name.
constexpr std::string_view kPlatform = "windows";

vesmar_core::Json description_member(const vesmar_core::Json& description, std::string_view key) {
    if (!description.is_object()) {
        return nullptr;
    }
    const auto it = description.find(key);
    return it == description.end() ? vesmar_core::Json(nullptr) : *it;
}

} // namespace

vesmar_core::Json app_info(const Config& config, const platform::DataFolder& data_folder) {
    // The description is compiled in and valid by construction; a build where it is not cannot run.
    auto description =
        vesmar_core::parse_json(config.package_description, vesmar_core::DuplicateKeys::KeepLast);
    if (!description) {
        std::fputs("Vesmar metadata\n", stderr);
        std::abort();
    }
    vesmar_core::Json info = vesmar_core::Json::object();
    info["author"] = description_member(*description, "author");
    info["biometricAutoFill"] = false;
    info["copyright"] = description_member(*description, "copyright");
    info["interfaceLanguage"] = interface_language::current(data_folder);
    info["legacyOnlineSync"] = false;
    info["name"] = config.product_name.empty() ? std::string("Vesmar") : config.product_name;
    info["platform"] = kPlatform;
    info["testMode"] = false;
    info["version"] = config.version;
    return info;
}

vesmar_core::Json device_status() {
    vesmar_core::Json status = vesmar_core::Json::object();
    status["paired"] = false;
    status["platform"] = kPlatform;
    return status;
}

} // namespace vesmar_app
