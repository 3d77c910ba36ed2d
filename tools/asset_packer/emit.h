#pragma once
// The generated C++ source of the asset table: the compressed blobs as byte arrays and the table that
// `vesmar_app::shell::compiled_asset_table` returns.

#include "tools/asset_packer/packer.h"

#include <string>

namespace vesmar_tools::asset_packer {

std::string emit_table_source(const PackedTable& table);

} // namespace vesmar_tools::asset_packer
