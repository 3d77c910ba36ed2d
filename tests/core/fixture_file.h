#pragma once
// The bytes of a file in tests/fixtures, or an empty text when it cannot be read.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vesmar_core::fixtures {

inline std::string read_fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(VESMAR_FIXTURES_DIR) / name, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return in ? bytes : std::string();
}

} // namespace vesmar_core::fixtures
