#pragma once
// The content-security hashes of an HTML file's inline scripts. The served policy allows an inline
// script only by the hash that the build computed from the file itself; anything injected later has
// no hash and stays blocked.

#include <string>
#include <string_view>
#include <vector>

namespace vesmar_tools::asset_packer {

// "'sha256-<base64>'" for the text of every `<script>` element without a `src` attribute, in document
// order, duplicates kept once.
std::vector<std::string> inline_script_hashes(std::string_view html);

} // namespace vesmar_tools::asset_packer
