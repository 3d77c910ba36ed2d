#pragma once
// Whole-file reading and writing for the build-time tools. A tool that cannot read an input or write its
// output stops the build with the path in its message.

#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_tools {

vesmar_core::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
vesmar_core::Result<std::string> read_text(const std::filesystem::path& path);
// Writes only when the content differs, so an unchanged output does not rebuild what depends on it.
vesmar_core::Status write_if_changed(const std::filesystem::path& path, std::string_view content);

} // namespace vesmar_tools
