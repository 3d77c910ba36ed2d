#pragma once
// The page asks for a sync every five seconds while the window is open, and most runs find nothing
// new. Such a run leaves its answer here with the stamps of every file it rested on: the vault record,
// the folder record and each node file of the folder. While every one of them still stands with the
// stamp it had (device, inode, size, modification time and the status-change time that no program can
// set back), under the same session and permission to pull, the next run would read the same bytes and
// answer the same; it answers at once, instead of reading, parsing and verifying a folder that can hold
// hundreds of megabytes again and loading and hashing the vault once more.
//
// Two things make an equal stamp mean an unchanged file. The vault record and the folder record are
// replaced whole by a rename, and the run holds the files it stamped open, so that their inodes cannot
// pass to the files put in their place: every replacement, by this program or another, shows as a file
// of its own, however coarse the file system's times. Node files are never rewritten, and a new one has
// a new name. What is left is a file changed in place, or replaced by one that takes a freed inode,
// within the grain of the file system's times: a run remembers nothing while a stamp it rests on is
// that fresh (`FileStamp::settled`).

#include "app/src/drive/folder_record.h"
#include "app/src/platform/folder_files.h"
#include "app/src/record/record_stamp.h"
#include "vesmar-core/src/formats/json.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesmar_app::drive {

// The stamp of each node file of the folder, by `KnownNodes::key`.
using NodeStamps = std::vector<std::pair<std::string, platform::FileStamp>>;

// The vault record and the folder record beside it, as a run found them before reading either, each
// held open while this lives.
class RecordStamps {
public:
    // Nothing when one of them cannot be opened (a missing folder record included), and the run goes
    // the whole way.
    static std::optional<RecordStamps> take(platform::FileSystem& files,
                                            const std::filesystem::path& record_path);

    // Whether both names still hold the very files stamped, unchanged.
    bool current() const;
    bool settled(timespec since) const;

private:
    RecordStamps(std::filesystem::path record_path, RecordStamp record, RecordStamp folder_record)
        : record_path_(std::move(record_path)), record_(std::move(record)),
          folder_record_(std::move(folder_record)) {}

    std::filesystem::path record_path_;
    RecordStamp record_;
    RecordStamp folder_record_;
};

struct QuietRun {
    std::string key;
    Folder folder;
    RecordStamps records;
    NodeStamps nodes;
    vesmar_core::Json answer;
};

// What besides the files decides a run's answer.
std::string quiet_key(std::string_view session_id, bool can_pull);

bool settled(const NodeStamps& nodes, timespec since);

} // namespace vesmar_app::drive
