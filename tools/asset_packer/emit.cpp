#include "tools/asset_packer/emit.h"

#include "tools/common/cpp_source.h"

namespace vesmar_tools::asset_packer {

std::string emit_table_source(const PackedTable& table) {
    std::string out = "// Generated at build time from native-ui/ by the asset packer. Do not edit.\n"
                      "#include \"app/src/shell/compiled_page.h\"\n\n"
                      "#include <array>\n#include <string_view>\n\n"
                      "namespace vesmar_app::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < table.blobs.size(); ++i) {
        out += "constexpr unsigned char kBlob" + std::to_string(i) + "[] = {\n";
        out += cpp_byte_list(table.blobs[i].compressed);
        out += "};\n";
    }
    for (std::size_t i = 0; i < table.assets.size(); ++i) {
        const PackedAsset& asset = table.assets[i];
        if (asset.script_hashes.empty()) {
            continue;
        }
        out += "constexpr std::string_view kScriptHashes" + std::to_string(i) + "[] = {";
        for (const std::string& hash : asset.script_hashes) {
            out += cpp_string_literal(hash) + ", ";
        }
        out += "};\n";
    }
    out += "\nconstexpr AssetBlob kBlobs[] = {\n";
    for (std::size_t i = 0; i < table.blobs.size(); ++i) {
        out += "    {kBlob" + std::to_string(i) + ", " + std::to_string(table.blobs[i].size) + "},\n";
    }
    out += "};\n\nconstexpr Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < table.assets.size(); ++i) {
        const PackedAsset& asset = table.assets[i];
        out += "    {" + cpp_string_literal(asset.path) + ", " + cpp_string_literal(asset.content_type) +
               ", " + std::to_string(asset.blob) + ", " +
               (asset.script_hashes.empty() ? std::string("{}") : "kScriptHashes" + std::to_string(i)) +
               "},\n";
    }
    out += "};\n\nconstexpr AssetTable kTable{kAssets, kBlobs};\n\n} // namespace\n\n"
           "const AssetTable& compiled_asset_table() {\n    return kTable;\n}\n\n"
           "} // namespace vesmar_app::shell\n";
    return out;
}

} // namespace vesmar_tools::asset_packer
