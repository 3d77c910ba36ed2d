#pragma once
// The interface-language setting: the two bytes "nl" or "en" in `interface-language.v1`. It is read
// before the page loads, so it is located without the identifier check of the private record.

#include "vesmar-core/src/messages/message.h"

#include <string>
#include <string_view>

namespace vesmar_app {
namespace platform {
class DataFolder;
class FileSystem;
} // namespace platform
} // namespace vesmar_app

namespace vesmar_app::interface_language {

inline constexpr std::string_view kFile = "interface-language.v1";

// "nl" only when the file holds exactly those two bytes; "en" in every other case. The window reads it
// before the platform layer exists, so it reaches the system's files itself.
std::string current(const platform::DataFolder& data_folder);

// Fails with one of three English texts, the only ones of the native side.
vesmar_core::Status set_interface_language(platform::FileSystem& files,
                                           const platform::DataFolder& data_folder,
                                           std::string_view language);

} // namespace vesmar_app::interface_language
