#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vesmar_test {

// A whole file as bytes, or "" when it cannot be read. Read by size rather than through
// istreambuf_iterator, whose inlined form g++ 12 at -O3 flags as a possible null dereference.
inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    const auto size = in.tellg();
    if (size <= 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace vesmar_test
