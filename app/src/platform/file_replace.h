#pragma once
// Whole-file writes that a reader never sees half done: the bytes go to a file in the target's folder
// that has no name until it is complete and flushed, and a rename then puts it in place in one step.
// A crash at any moment leaves the complete old file or the complete new one.

#include "app/src/platform/file_error.h"
#include "app/src/platform/file_system.h"

#include <filesystem>
#include <span>

namespace vesmar_app::platform {

// Replaces `target` (or creates it) with exactly `bytes`, file mode 0600. The temporary file is
// flushed before the rename and the folder after it. On any failure the temporary file is gone, and
// the target is as it was unless only the final flush of the folder failed (`NotFlushed`): then the new
// file stands under the target's name. Whatever stood
// under the target's name (a link included) is replaced, never written through. A temporary file of the
// same target left by a writer that died goes with the next write; one whose writer still runs, in this
// process or another, is left alone.
[[nodiscard]] FileStatus replace_file(FileSystem& files, const std::filesystem::path& target,
                                      std::span<const char> bytes);
// The same with the bytes given in pieces, written one after the other: a large file need not be
// assembled in memory first.
[[nodiscard]] FileStatus replace_file(FileSystem& files, const std::filesystem::path& target,
                                      std::span<const std::span<const char>> pieces);

// Creates `target` with exactly `bytes`, never replacing a file that exists under that name (`Exists`).
[[nodiscard]] FileStatus create_new_file(FileSystem& files, const std::filesystem::path& target,
                                         std::span<const char> bytes);

} // namespace vesmar_app::platform
