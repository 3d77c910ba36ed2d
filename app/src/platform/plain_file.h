#pragma once
// Opening the program's own files. Whatever stands under a name in the data folder may have been put
// there by something else: a link would carry a read or a write to a file outside the folder, and a
// pipe would block the thread (and every command queued behind it) for good. So a name is opened
// without following a link and without waiting, and only a regular file is accepted.

#include "app/src/platform/fd.h"

#include <expected>
#include <filesystem>
#include <span>

namespace vesmar_app::platform {

enum class FileError {
    Missing,  // nothing under that name
    Metadata, // what stands under the name cannot be looked at (a broken folder, no permission)
    NotPlain, // a link (dangling or not), a folder, a pipe, a socket or a device
    TooLarge, // larger than the bound by its size
    Grew,     // within the bound by its size, past it when read: it grew meanwhile
    Failed,   // a regular file that cannot be opened, read or written
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, optionally O_CREAT, which creates the file
// 0600) and answers the descriptor only when it is a regular file.
std::expected<Fd, FileError> open_plain_file(const std::filesystem::path& path, int flags);

// Writes all of `bytes` to the descriptor; false on a write error.
bool write_all(int fd, std::span<const char> bytes);

// Writes `bytes` over the file in place: created 0600 when missing, truncated and rewritten when
// present, never through a link. A failure can leave the file truncated or partly written.
bool write_in_place(const std::filesystem::path& path, std::span<const char> bytes);

} // namespace vesmar_app::platform
