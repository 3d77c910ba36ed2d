/*
 * Stamps the two records before a sync run reads them, tells whether those stamps are old enough
 * for its answer to be remembered, and checks them again before that answer is reused.
 */
#include "app/src/drive/quiet_run.h"

#include <algorithm>

namespace vesmar_app::drive {
namespace {

std::filesystem::path folder_record_path(const std::filesystem::path& record_path) {
    return record_path.parent_path() / kFolderRecordFile;
}

} // namespace

std::optional<RecordStamps> RecordStamps::take(platform::FileSystem& files,
                                               const std::filesystem::path& record_path) {
    auto record = RecordStamp::take(files, record_path);
    auto folder_record = RecordStamp::take(files, folder_record_path(record_path));
    // One stamp alone could not show a change to the other record, so half a pair counts as none.
    if (!record || !folder_record) {
        return std::nullopt;
    }
    return RecordStamps(record_path, std::move(*record), std::move(*folder_record));
}

bool RecordStamps::current() const {
    return record_.current(record_path_) && folder_record_.current(folder_record_path(record_path_));
}

bool RecordStamps::settled(timespec since) const {
    return record_.stamp().settled(since) && folder_record_.stamp().settled(since);
}

std::string quiet_key(std::string_view session_id, bool can_pull) {
    std::string key(session_id);
    // The flag is exactly one character, so no separator is needed: "ab" with pulling allowed
    // gives "ab1".
    key.push_back(can_pull ? '1' : '0');
    return key;
}

// An empty list counts as settled, so a folder without node files does not keep an answer from
// being remembered.
bool settled(const NodeStamps& nodes, timespec since) {
    return std::ranges::all_of(nodes, [&](const auto& node) { return node.second.settled(since); });
}

} // namespace vesmar_app::drive
