/*
 * Turns a request path into a complete response from the compiled-in files. serve_asset looks the
 * path up with AssetTable::find, follows the entry's index to its blob, unpacks that into a new
 * buffer and adds the headers.
 */
#include "app/src/shell/asset_table.h"

#include "app/src/shell/security_policy.h"

#include <brotli/decode.h>

namespace vesmar_app::shell {

namespace {

constexpr std::string_view kIndexPath = "index.html";

bool is_html(std::string_view path) {
    return path.ends_with(".html");
}

} // namespace

// Only the root has a default document: "/" becomes "index.html", while a path without a leading
// "/", even an empty one, finds nothing. The result points into the table's own storage.
const Asset* AssetTable::find(std::string_view request_path) const {
    if (!request_path.starts_with('/')) {
        return nullptr;
    }
    request_path.remove_prefix(1);
    if (request_path.empty()) {
        request_path = kIndexPath;
    }
    for (const Asset& asset : assets) {
        if (asset.path == request_path) {
            return &asset;
        }
    }
    return nullptr;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, const AppConfig& config,
                                       std::string_view request_path) {
    const Asset* asset = table.find(request_path);
    if (asset == nullptr || asset->blob >= table.blobs.size()) {
        return std::nullopt;
    }
    const AssetBlob& blob = table.blobs[asset->blob];
    ServedAsset served{.status = 200, .headers = {}, .body = std::vector<unsigned char>(blob.size)};
    // Goes in as the room available and comes out as the bytes written. A blob recorded as 100
    // bytes that unpacks to 80 succeeds in the decoder, so only the comparison with `blob.size`
    // rejects it.
    std::size_t decoded = blob.size;
    // One extra byte of room would let a blob that is longer than recorded slip through as truncated;
    // BrotliDecoderDecompress fails instead when the output does not fit.
    if (BrotliDecoderDecompress(blob.compressed.size(), blob.compressed.data(), &decoded,
                                served.body.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != blob.size) {
        return std::nullopt;
    }
    served.headers.emplace_back("Content-Type", std::string(asset->content_type));
    // Tests the entry's path, not the requested one: "/" has no ".html" ending, yet its document
    // needs the policy too.
    if (is_html(asset->path)) {
        served.headers.emplace_back(
            "Content-Security-Policy",
            content_security_policy(config.content_security_policy, asset->script_hashes));
    }
    return served;
}

} // namespace vesmar_app::shell
