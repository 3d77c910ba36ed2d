/*
 * Assembles the fixed Inputs of this build from constants: identity and version, window label,
 * package description and the names of the commands the window may call. Each call fills a fresh
 * object, so one caller may move from its result without disturbing another's. The asset table is
 * not set here and keeps what Inputs starts with.
 */
#include "app/src/build_inputs.h"

#include "app/src/profile.h"

namespace vesmar_app {
namespace {

// Until the page's own window configuration joins the build, the window may call every command of the
// host's table.
const std::vector<std::string>& interim_permissions() {
    // Built on the first call and shared afterwards. The names are the same 43, in the same order,
    // as the command table in commands.cpp, so a command added or renamed there needs the same
    // change here.
    static const std::vector<std::string> names = {
        "app_info",
        "device_status",
        "print_page",
        "set_interface_language",
        "touch_session",
        "read_record",
        "write_record",
        "create_vault",
        "unlock_vault",
        "open_with_key",
        "encrypt_entries",
        "lock_sessions",
        "copy_sensitive",
        "desktop_resume",
        "privacy_ready",
        "biometric_status",
        "unlock_biometric",
        "enable_biometric",
        "disable_biometric",
        "connect_device",
        "create_pairing_qr",
        "cloud_request",
        "begin_draft",
        "save_draft",
        "read_draft",
        "clear_draft",
        "discard_draft",
        "drive_status",
        "drive_sync",
        "drive_preview",
        "drive_devices",
        "choose_drive_folder",
        "disconnect_drive_folder",
        "export_file",
        "import_file",
        "restore_backup",
        "choose_record_image",
        "prepare_credentials",
        "commit_credentials",
        "cancel_credentials",
        "get_service_icon",
        "service_icon_status",
        "set_service_icons",
    };
    return names;
}

constexpr std::string_view kPackageDescription =
    R"({"author":"Vesmar","copyright":"Copyright © 2026 Vesmar"})";

} // namespace

Inputs build_inputs() {
    Inputs inputs;
    inputs.config.identifier = std::string(profile::kReleaseIdentifier);
    inputs.config.product_name = "Vesmar";
    inputs.config.version = "1.0.1";
    inputs.config.window_label = "main";
    inputs.config.package_description = std::string(kPackageDescription);
    inputs.permissions = interim_permissions();
    return inputs;
}

} // namespace vesmar_app
