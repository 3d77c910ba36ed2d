#pragma once
// The one producer of lower-case hexadecimal digests and derived file names.

#include <cstdint>
#include <span>
#include <string>

namespace vesmar_core {

// Appends each byte as two lower-case hexadecimal digits, high digit first, in byte order.
void lower_hex(std::string& out, std::span<const std::uint8_t> bytes);

} // namespace vesmar_core
