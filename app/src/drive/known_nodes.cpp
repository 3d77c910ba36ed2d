/*
 * Keeps one scan's nodes with their file entries and remembers which session verified them.
 * replace installs both together, since an entry's index points into that very list. Verification
 * is tied to the identity of the list, so a copy made by own counts as unverified.
 */
#include "app/src/drive/known_nodes.h"

#include <utility>

namespace vesmar_app::drive {

void own(ScannedNodes& nodes) {
    if (nodes.use_count() > 1) {
        nodes = std::make_shared<std::vector<Node>>(*nodes);
    }
}

// The leading digit keeps equal names in the two directories apart: "a" in directory 1 becomes
// "1a".
std::string KnownNodes::key(std::size_t dir, std::string_view name) {
    std::string out(1, static_cast<char>('0' + dir));
    out.append(name);
    return out;
}

const KnownNodes::Entry* KnownNodes::find(std::size_t dir, std::string_view name,
                                          const platform::FileStamp& stamp) const {
    const auto it = entries_.find(key(dir, name));
    return it != entries_.end() && it->second.stamp == stamp ? &it->second : nullptr;
}

void KnownNodes::replace(Entries entries, ScannedNodes nodes) noexcept {
    entries_ = std::move(entries);
    nodes_ = std::move(nodes);
    verified_for_.clear();
}

// This leaves nodes_ null, so node() must not be called until replace supplies a list.
void KnownNodes::clear() noexcept {
    entries_.clear();
    nodes_.reset();
    verified_for_.clear();
}

// An empty session id never matches.
bool KnownNodes::verified(const ScannedNodes& nodes, std::string_view session_id) const {
    return nodes_ != nullptr && nodes == nodes_ && !verified_for_.empty() && verified_for_ == session_id;
}

void KnownNodes::mark_verified(const ScannedNodes& nodes, std::string_view session_id) {
    if (nodes_ != nullptr && nodes == nodes_) {
        verified_for_ = session_id;
    }
}

} // namespace vesmar_app::drive
