#pragma once
// The nodes that the last scan of the connected folder read and validated, kept with the stamp of each
// file they came from, so that the page's poll over a folder in which nothing changed neither reads nor
// parses its node files again, nor copies them. A node's bytes never change once written, but a hostile
// or careless program can rewrite a file in place: an entry stands for a file only while the file under
// its name still has the very stamp it had when it was read (device, inode, size, modification time
// and the status-change time that no program can set back), and a file is kept only once that stamp is
// settled (`FileStamp::settled`), since within the grain of the file system's times a rewrite can leave
// the stamp as it was; everything else is read afresh and passes every check of the scan again. Their
// tags count as verified only for the session that verified them.

#include "app/src/drive/node.h"
#include "app/src/platform/folder_files.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app::drive {

// What the cache may hold at most, counted in the bytes of the folder's node files: enough for a long
// history of an ordinary vault, while a folder of vaults near their size limit is read on each run
// rather than held for the whole time the program runs.
inline constexpr std::size_t kMaxKnownBytes = 16'000'000;

// A scan's nodes in file-name order. Shared with the cache while it keeps them: whoever adds to the
// list copies it first unless it is the only holder (`own`).
using ScannedNodes = std::shared_ptr<std::vector<Node>>;
void own(ScannedNodes& nodes);

class KnownNodes {
public:
    struct Entry {
        platform::FileStamp stamp;
        std::size_t bytes = 0; // the file's length
        std::string digest;    // SHA-256 of the file's bytes, to compare another copy of the same name
        std::size_t index = 0; // its node in `nodes()`
    };
    // Keyed by `key`.
    using Entries = std::map<std::string, Entry, std::less<>>;

    // `dir` 0 is the chosen folder, 1 the data subfolder.
    static std::string key(std::size_t dir, std::string_view name);

    // The entry of `name` in `dir` while the file there still has `stamp`.
    const Entry* find(std::size_t dir, std::string_view name, const platform::FileStamp& stamp) const;
    const Node& node(const Entry& entry) const { return (*nodes_)[entry.index]; }
    std::size_t size() const { return entries_.size(); }
    const ScannedNodes& nodes() const { return nodes_; }

    // What a complete scan found: every file's entry and the nodes.
    void replace(Entries entries, ScannedNodes nodes) noexcept;
    void clear() noexcept;

    // Whether `nodes` are the kept ones and every one of them passed `verify` with the open session
    // `session_id` (whose key never changes while the id lives).
    bool verified(const ScannedNodes& nodes, std::string_view session_id) const;
    // Records that they did, when `nodes` are the kept ones.
    void mark_verified(const ScannedNodes& nodes, std::string_view session_id);

private:
    Entries entries_;
    ScannedNodes nodes_ = std::make_shared<std::vector<Node>>();
    std::string verified_for_{};
};

} // namespace vesmar_app::drive
