#include "app/src/drive/quiet_run.h"

#include "app/src/drive/sync_folder.h"

namespace vesmar_app::drive {

std::string quiet_key(std::string_view session_id, bool can_pull) {
    std::string key(session_id);
    key.push_back(can_pull ? '1' : '0');
    return key;
}

std::optional<RunStamps> record_stamps(platform::FileSystem& files,
                                       const std::filesystem::path& record_path) {
    auto dir = platform::Directory::open(files, record_path.parent_path());
    if (!dir) {
        return std::nullopt;
    }
    RunStamps out;
    for (const std::string& name : {record_path.filename().string(), std::string(kFolderRecordFile)}) {
        const auto entry = dir->examine(name);
        if (!entry) {
            return std::nullopt;
        }
        // Node keys start with a digit; these names cannot be taken for one.
        out.emplace_back("/" + name, entry->stamp);
    }
    return out;
}

std::optional<RunStamps> with_node_stamps(platform::FileSystem& files, RunStamps stamps,
                                          const Folder& folder) {
    auto nodes = node_stamps(files, folder);
    if (!nodes) {
        return std::nullopt;
    }
    stamps.reserve(stamps.size() + nodes->size());
    for (auto& node : *nodes) {
        stamps.push_back(std::move(node));
    }
    return stamps;
}

} // namespace vesmar_app::drive
