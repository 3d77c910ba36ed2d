/*
 * Moves whole files between disk and memory in binary mode, so bytes pass unchanged, and reports
 * failures as messages with the path.
 */
#include "tools/common/files.h"

#include <fstream>

namespace vesmar_tools {

vesmar_core::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return vesmar_core::fail("cannot read " + path.string());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after its size was taken is refused here rather than returned with zeros
    // at the end.
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
        return vesmar_core::fail("cannot read " + path.string());
    }
    return bytes;
}

vesmar_core::Result<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return std::string(bytes->begin(), bytes->end());
}

vesmar_core::Status write_if_changed(const std::filesystem::path& path, std::string_view content) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        // An existing file that cannot be read counts as changed and is written anew.
        const auto current = read_text(path);
        if (current && *current == content) {
            return {};
        }
    }
    // A directory that could not be made shows up as a failed open, which the flush test reports.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out buffered write errors, which the destructor would swallow.
    if (!out.flush()) {
        return vesmar_core::fail("cannot write " + path.string());
    }
    return {};
}

} // namespace vesmar_tools
