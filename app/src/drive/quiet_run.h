#pragma once
// The page asks for a sync every five seconds while the window is open, and most runs find nothing
// new. Such a run leaves its answer here with the stamps of every file it rested on: the vault record,
// the folder record and each node file of the folder. While every one of them still stands with the
// stamp it had (device, inode, size, modification time and the status-change time that no program can
// set back), under the same session and permission to pull, the next run would read the same bytes and
// answer the same; it answers at once, instead of reading, parsing and verifying a folder that can hold
// hundreds of megabytes again and loading and hashing the vault once more.

#include "app/src/drive/folder_record.h"
#include "app/src/platform/folder_files.h"
#include "vesmar-core/src/formats/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_app::drive {

// Every file a run rests on, by name, with its stamp.
using RunStamps = std::vector<std::pair<std::string, platform::FileStamp>>;

struct QuietRun {
    std::string key{};
    Folder folder{};
    RunStamps stamps{};
    vesmar_core::Json answer{};
};

// What besides the files decides a run's answer.
std::string quiet_key(std::string_view session_id, bool can_pull);

// The stamps of the vault record at `record_path` and of the folder record beside it, which a run reads
// first; nothing when one of them cannot be taken (a missing folder record included), and the run goes
// the whole way.
std::optional<RunStamps> record_stamps(platform::FileSystem& files, const std::filesystem::path& record_path);
// `stamps` with those of the folder's node files now added; nothing when they cannot be taken.
std::optional<RunStamps> with_node_stamps(platform::FileSystem& files, RunStamps stamps,
                                          const Folder& folder);

} // namespace vesmar_app::drive
