#pragma once
// Reading a whole private file with an upper bound on its size, telling a missing file apart from
// every other failure: only a file that is not there may stand for "nothing stored yet".

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace vesmar_app::platform {

enum class ReadError {
    Missing,  // no file under that name
    Metadata, // the file's metadata cannot be read (a broken path, a loop of links, no permission)
    TooLarge, // larger than the bound
    Read,     // it cannot be opened or read (a folder, an I/O error)
};

std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, std::size_t max_bytes);

} // namespace vesmar_app::platform
