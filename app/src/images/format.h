#pragma once
// What kind of picture a file holds, told by its first bytes alone: a file's name or a server's content
// type says nothing that can be trusted.

#include <cstdint>
#include <optional>
#include <span>

namespace vesmar_app::images {

enum class Format { png, jpeg, webp };

// Nothing for any other content, a GIF for instance.
std::optional<Format> sniff(std::span<const std::uint8_t> bytes);

} // namespace vesmar_app::images
