// vesmar_asset_packer MANIFEST OUTPUT.cpp
// Packs the page's files named in MANIFEST into the generated source of the asset table.

#include "tools/asset_packer/emit.h"
#include "tools/asset_packer/packer.h"
#include "tools/common/files.h"

#include <cstdio>
#include <span>

// Runs read, parse, pack and write in that order, returning 2 for a wrong argument count and 1 for
// a failed step.
int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() != 3) {
        std::fputs("usage: vesmar_asset_packer MANIFEST OUTPUT.cpp\n", stderr);
        return 2;
    }
    namespace packer = vesmar_tools::asset_packer;
    const auto text = vesmar_tools::read_text(args[1]);
    // A failed step hands its message on as the next step's error, so the one check of table
    // covers all three.
    const auto manifest = text ? packer::parse_manifest(*text) : std::unexpected(text.error());
    const auto table = manifest ? packer::pack(*manifest) : std::unexpected(manifest.error());
    if (!table) {
        std::fprintf(stderr, "asset packer: %s\n", table.error().c_str());
        return 1;
    }
    // Reached only with a complete table, so bad input leaves an earlier output file untouched.
    const auto written = vesmar_tools::write_if_changed(args[2], packer::emit_table_source(*table));
    if (!written) {
        std::fprintf(stderr, "asset packer: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
