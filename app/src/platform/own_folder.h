#pragma once
// A folder of the program's own inside the data folder, opened so that whatever stands under its name
// is never followed: a link put there would carry every write to a place outside the data folder. The
// open descriptor then stands for the folder, and reaching its files through `held_path` keeps reaching
// that very folder, even when its name is taken away or replaced meanwhile.

#include "app/src/platform/fd.h"
#include "app/src/platform/file_error.h"
#include "app/src/platform/file_system.h"

#include <filesystem>

namespace vesmar_app::platform {

// Opens `folder`, whose parent must exist. With `create`, a missing folder is made 0700, and group and
// others lose any permission an existing one gives them. `Missing` (only when not creating) when nothing
// stands under the name, `NotPlain` for a link (to a folder or not), a file or anything else but a
// folder, `Failed` when the parent cannot be opened or the folder cannot be made or opened.
[[nodiscard]] FileResult<Fd> open_own_folder(FileSystem& files, const std::filesystem::path& folder,
                                             bool create);

// The path of the folder that `folder` holds open (through /proc/self/fd).
std::filesystem::path held_path(const Fd& folder);

} // namespace vesmar_app::platform
