#pragma once
// Builds the page's asset table at build time: every served path is read from its source file, gets the
// content type of its extension, and points at one brotli-compressed byte string; files with identical
// bytes are compressed and stored once.

#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_tools::asset_packer {

struct ManifestLine {
    std::string served_path;
    std::filesystem::path source;
};

struct PackedAsset {
    std::string path;
    std::string content_type;
    std::size_t blob;
    std::vector<std::string> script_hashes;
};

struct PackedBlob {
    std::vector<std::uint8_t> compressed;
    std::size_t size;
};

struct PackedTable {
    std::vector<PackedAsset> assets; // sorted by path
    std::vector<PackedBlob> blobs;
};

// The manifest: one line per served path, "served/path<TAB>source file"; empty lines are skipped.
vesmar_core::Result<std::vector<ManifestLine>> parse_manifest(std::string_view text);

// A served path is plain: letters, digits, ".", "-", "_" and "/" between non-empty segments, none of
// them "." or "..". Anything else would be a path the page could never ask for by that name.
bool is_plain_served_path(std::string_view path);

// The content type of a served path's extension; empty for an extension the page has no use for.
std::string_view content_type_for(std::string_view path);

vesmar_core::Result<PackedTable> pack(const std::vector<ManifestLine>& manifest);

} // namespace vesmar_tools::asset_packer
