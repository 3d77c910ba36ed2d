#pragma once
// Reading UTF-8 one scalar value at a time, for the folder's display texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app::drive::utf8 {

struct CodePoint {
    std::uint32_t value = 0;
    std::size_t length = 0;
};

// The scalar value that starts at `at`, or nothing when the bytes there are no well-formed UTF-8.
std::optional<CodePoint> decode(std::string_view text, std::size_t at);

// `bytes` with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view bytes);

} // namespace vesmar_app::drive::utf8
