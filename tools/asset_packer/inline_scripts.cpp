/*
 * Scans HTML by plain string search and turns inline script contents into quoted SHA-256 sources
 * for the policy. The search runs on a lower-cased copy, but the hashed bytes are cut from the
 * original at the same offsets, since a hash depends on letter case. An element counts as inline
 * when its opening tag has no src attribute.
 */
#include "tools/asset_packer/inline_scripts.h"

#include "vesmar-core/src/crypto/crypto.h"
#include "vesmar-core/src/formats/base64.h"

#include <algorithm>
#include <cctype>

namespace vesmar_tools::asset_packer {

namespace {

// Changes bytes one for one, so offsets found in the result also fit the original text.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return out;
}

// Whether the opening tag's attribute text names `src` as an attribute of its own.
bool has_src_attribute(std::string_view attributes) {
    const std::string text = lower(attributes);
    for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
        // Both neighbours of the match are checked: in data-src the hyphen before it rules it out,
        // in srcset the letter after it does.
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) != 0;
        const std::size_t after = at + 3;
        const bool ends = after == text.size() || text[after] == '=' || text[after] == '/' ||
                          std::isspace(static_cast<unsigned char>(text[after])) != 0;
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
    const std::string folded = lower(html);
    std::vector<std::string> hashes;
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        const std::size_t name_end = at + 7;
        const std::size_t tag_end = folded.find('>', name_end);
        if (tag_end == std::string::npos) {
            break;
        }
        const std::size_t close = folded.find("</script", tag_end + 1);
        // A script without a closing tag runs to the end of the text, which also ends the loop.
        const std::size_t content_end = close == std::string::npos ? folded.size() : close;
        if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
            const std::string_view content = html.substr(tag_end + 1, content_end - tag_end - 1);
            const auto digest = vesmar_core::crypto::sha256({vesmar_core::crypto::as_bytes(content)});
            std::string hash = "'sha256-" + vesmar_core::encode_base64(digest) + "'";
            if (std::ranges::find(hashes, hash) == hashes.end()) {
                hashes.push_back(std::move(hash));
            }
        }
        at = content_end;
    }
    return hashes;
}

} // namespace vesmar_tools::asset_packer
