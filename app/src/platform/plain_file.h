#pragma once
// Opening the program's own files. Whatever stands under a name in the data folder may have been put
// there by something else: a link would carry a read or a write to a file outside the folder, and a
// pipe would block the thread (and every command queued behind it) for good. So a name is opened
// without following a link and without waiting, and only a regular file is accepted.

#include "app/src/platform/fd.h"
#include "app/src/platform/file_error.h"
#include "app/src/platform/file_system.h"

#include <filesystem>
#include <span>

namespace vesmar_app::platform {

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, optionally O_CREAT, which creates the file
// 0600) and answers the descriptor only when it is a regular file.
[[nodiscard]] FileResult<Fd> open_plain_file(FileSystem& files, const std::filesystem::path& path, int flags);

// Writes all of `bytes` to the descriptor; `WriteFailed` on a write error, or on a write that takes
// nothing.
[[nodiscard]] FileStatus write_all(FileSystem& files, int fd, std::span<const char> bytes);

// Writes `bytes` over the file in place: created 0600 when missing, truncated and rewritten when
// present, never through a link. A failure can leave the file truncated or partly written.
[[nodiscard]] FileStatus write_in_place(FileSystem& files, const std::filesystem::path& path,
                                        std::span<const char> bytes);

} // namespace vesmar_app::platform
