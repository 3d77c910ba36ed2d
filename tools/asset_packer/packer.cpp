/*
 * Turns manifest text into the table that the emitter writes out. Parsing checks served paths,
 * content types and duplicates before a source file is opened; packing then reads the sources in
 * manifest order, hashes the inline scripts of HTML files and compresses each distinct content
 * once. Assets refer to blobs by index, so the blob list must keep its order once an index is
 * handed out. Both stages stop at the first failure and return its message.
 */
#include "tools/asset_packer/packer.h"

#include "tools/asset_packer/inline_scripts.h"
#include "tools/common/files.h"

#include <algorithm>
#include <array>
#include <brotli/encode.h>
#include <map>
#include <set>
#include <utility>

namespace vesmar_tools::asset_packer {

namespace {

struct TypeByExtension {
    // Includes the dot and is compared with the end of the path, so letter case matters.
    std::string_view extension;
    std::string_view content_type;
};

// Module scripts load only with a JavaScript type, so ".mjs" must never fall back to something generic.
constexpr std::array<TypeByExtension, 8> kContentTypes = {{
    {".html", "text/html"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".json", "application/json"},
    {".txt", "text/plain"},
}};

vesmar_core::Result<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
    // resize below relies on.
    std::size_t size = out.size();
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              bytes.data(), &size, out.data()) != BROTLI_TRUE) {
        return vesmar_core::fail("brotli could not compress a page file");
    }
    out.resize(size);
    return out;
}

bool is_segment_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

} // namespace

bool is_plain_served_path(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is seen as an empty last segment:
    // for "a/" the second round starts at 2, equal to the size, and refuses the path. For "a/b"
    // the start goes 0, 2, 4 and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." ||
            !std::ranges::all_of(segment, is_segment_char)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string_view content_type_for(std::string_view path) {
    for (const TypeByExtension& entry : kContentTypes) {
        if (path.ends_with(entry.extension)) {
            return entry.content_type;
        }
    }
    // parse_manifest takes the empty view as a refusal, so an unlisted extension fails the
    // manifest.
    return {};
}

vesmar_core::Result<std::vector<ManifestLine>> parse_manifest(std::string_view text) {
    std::vector<ManifestLine> lines;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // The last line may lack a newline; end is then the text's size, and removing end + 1
        // characters would be undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty()) {
            continue;
        }
        const std::size_t tab = line.find('\t');
        // Only the first tab separates, so a later one belongs to the source path; an empty side
        // is refused.
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) {
            return vesmar_core::fail("manifest line without a served path and a source: " +
                                     std::string(line));
        }
        std::string served(line.substr(0, tab));
        if (!is_plain_served_path(served)) {
            return vesmar_core::fail("not a plain served path: " + served);
        }
        if (content_type_for(served).empty()) {
            return vesmar_core::fail("no content type for " + served);
        }
        if (!seen.insert(served).second) {
            return vesmar_core::fail("served twice: " + served);
        }
        lines.push_back({std::move(served), std::filesystem::path(std::string(line.substr(tab + 1)))});
    }
    return lines;
}

vesmar_core::Result<PackedTable> pack(const std::vector<ManifestLine>& manifest) {
    PackedTable table;
    // Keyed by the bytes as text: g++ 12 misreads the vector comparison in a release build.
    std::map<std::string, std::size_t, std::less<>> blob_of_content;
    for (const ManifestLine& line : manifest) {
        auto bytes = read_file(line.source);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        PackedAsset asset{.path = line.served_path,
                          .content_type = std::string(content_type_for(line.served_path)),
                          .blob = 0,
                          .script_hashes = {}};
        if (line.served_path.ends_with(".html")) {
            asset.script_hashes = inline_script_hashes(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        }
        std::string content(bytes->begin(), bytes->end());
        auto found = blob_of_content.find(content);
        // Of two files with equal bytes, the second finds the first one's index here and adds an
        // asset but no blob.
        if (found == blob_of_content.end()) {
            auto compressed = compress(*bytes);
            if (!compressed) {
                return std::unexpected(compressed.error());
            }
            // The uncompressed size is kept because emit_table_source writes it beside the
            // compressed bytes.
            table.blobs.push_back({.compressed = std::move(*compressed), .size = bytes->size()});
            found = blob_of_content.emplace(std::move(content), table.blobs.size() - 1).first;
        }
        asset.blob = found->second;
        table.assets.push_back(std::move(asset));
    }
    // Only the assets move; the blobs stay put, so the indexes stored above remain valid.
    std::ranges::sort(table.assets, {}, &PackedAsset::path);
    return table;
}

} // namespace vesmar_tools::asset_packer
