#pragma once
// Writing C++ source text from build-time data: the generators emit the compiled-in configuration and
// asset table through these, so every byte of outside text reaches the program as an escaped literal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesmar_tools {

// A narrow string literal holding exactly `text`: printable ASCII as is (quote and backslash escaped),
// every other byte as a three-digit octal escape, which never swallows a following digit.
std::string cpp_string_literal(std::string_view text);

// The body of a braced initializer for an `unsigned char` array, 20 bytes per line.
std::string cpp_byte_list(std::span<const std::uint8_t> bytes);

} // namespace vesmar_tools
