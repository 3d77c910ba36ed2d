#pragma once
// The one way the file layer tells what went wrong with a file or folder. Callers turn it into their
// own user text; none of these is shown as it is.

#include <expected>

namespace vesmar_app::platform {

enum class FileError {
    Missing,     // nothing under that name (or a folder on the way to it is missing)
    Metadata,    // what stands under the name cannot be looked at (a broken folder, no permission)
    NotPlain,    // not what was asked for: a link (dangling or not), a folder where a file was meant,
                 // a file where a folder was meant, a pipe, a socket or a device
    TooLarge,    // larger than the bound by its size
    Grew,        // within the bound by its size, past it when read: it grew meanwhile
    Incomplete,  // a listing or a read that failed after it had begun
    Exists,      // a file of that name exists; nothing was replaced
    Changed,     // no longer the very file that was expected; it stays as it is
    NotWritable, // the temporary file could not be created
    WriteFailed, // writing or flushing the new bytes failed; nothing under the target's name changed
    MoveFailed,  // the move to the target's name failed; nothing under it changed
    NotFlushed,  // the new file stands under its name, but the flush of its folder failed, so a crash
                 // may still bring back the old one
    Failed,      // any other failure
};

template <class T> using FileResult = std::expected<T, FileError>;
using FileStatus = std::expected<void, FileError>;

} // namespace vesmar_app::platform
