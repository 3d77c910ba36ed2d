#pragma once
// What the build compiled into the program from native-ui/: the configuration, the permission list of
// window `main` and the asset table. The window and the test host both start from these same objects.
// The definitions are generated at build time (tools/page_config and tools/asset_packer).

#include "app/src/shell/app_config.h"
#include "app/src/shell/asset_table.h"
#include "app/src/shell/permissions.h"

namespace vesmar_app::shell {

const AppConfig& compiled_app_config();
const Permissions& compiled_permissions();
const AssetTable& compiled_asset_table();

} // namespace vesmar_app::shell
