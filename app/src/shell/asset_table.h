#pragma once
// The page's files as the build compiled them in: each served path points at one brotli-compressed byte
// string (identical files share one) and carries its content type. Only paths of the table are ever
// served; a request is matched byte for byte, without decoding or normalising, so "/fonts/../x" or
// "/%69ndex.html" simply find nothing.

#include "app/src/shell/app_config.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_app::shell {

struct AssetBlob {
    std::span<const unsigned char> compressed;
    std::size_t size;
};

struct Asset {
    // Without a leading "/": "index.html", "locales/nl/app.mjs".
    std::string_view path;
    std::string_view content_type;
    std::size_t blob;
    // 'sha256-…' sources for the inline scripts of an HTML file; the policy served with that document
    // allows exactly these in addition to its own script sources.
    std::span<const std::string_view> script_hashes;
};

struct AssetTable {
    std::span<const Asset> assets;
    std::span<const AssetBlob> blobs;

    // `request_path` as a URL path: "/" or "/index.html" both find index.html.
    const Asset* find(std::string_view request_path) const;
};

struct ServedAsset {
    int status;
    // Content-Type always; Content-Security-Policy on every HTML document.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<unsigned char> body;
};

// The response for one request, or nothing when the path is not in the table. A blob that does not
// decompress to its recorded size also serves nothing: a damaged table must never serve half a file.
std::optional<ServedAsset> serve_asset(const AssetTable& table, const AppConfig& config,
                                       std::string_view request_path);

} // namespace vesmar_app::shell
