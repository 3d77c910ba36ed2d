#pragma once
// Reading a whole file with an upper bound on its size, telling a missing file apart from every other
// failure: only a file that is not there may stand for "nothing stored yet". Only a regular file is
// read, opened as `open_plain_file` opens it; at most the bound plus one byte is read, so a file that
// grew past the bound after its size was looked at is still told apart.

#include "app/src/platform/plain_file.h"
#include "vesmar-core/src/crypto/secret.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace vesmar_app::platform {

[[nodiscard]] FileResult<std::string> read_file(FileSystem& files, const std::filesystem::path& path,
                                                std::size_t max_bytes);

// The same into a buffer that is overwritten with zeros when released (and as it grows), for files
// whose bytes are secret.
[[nodiscard]] FileResult<vesmar_core::SecretBytes>
read_secret_file(FileSystem& files, const std::filesystem::path& path, std::size_t max_bytes);

} // namespace vesmar_app::platform
