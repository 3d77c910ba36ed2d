#pragma once
// Compaction of history: when the folder has a single head and at least 11 nodes, one new checkpoint
// node carries the head's envelope unchanged, names the head as its only parent and retires every node
// but the head and up to three of its nearest ancestors; the retired files are then deleted. The
// checkpoint carries the ids retired before it, oldest first, and then its own; once that passes the
// 50,000 a node may hold, the oldest are left out, so that a folder keeps compacting however long it
// is used.

#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/id_source.h"
#include "app/src/drive/node.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vesmar_app {
class Clock;
class HeldRecord;
} // namespace vesmar_app

namespace vesmar_app::drive {
struct Parts;
} // namespace vesmar_app::drive

namespace vesmar_app::drive::cleanup {

inline constexpr std::size_t kCompactFrom = 11;
inline constexpr std::size_t kKeptAncestors = 3;

// The node that is to be the single head (a new checkpoint, or the head itself when files of retired
// nodes are still there to delete) and the nodes whose files go.
struct Checkpoint {
    Node head{};
    bool is_new = false;
    std::vector<const Node*> retire{}; // among the nodes given, which outlive the result
};

IdSet retired(const std::vector<Node>& nodes);

vesmar_core::Result<std::optional<Checkpoint>> checkpoint(const std::vector<Node>& nodes,
                                                          const vesmar_core::Session& session,
                                                          const Clock& clock, IdSource& ids,
                                                          Given given = Given::Unchecked);

// The whole compaction for the open session `session_id`; the caller holds the storage lock and, as
// `held`, the record lock, under which the record's heads are rewritten.
vesmar_core::Status run(const Parts& parts, const HeldRecord& held, const Folder& folder,
                        const std::vector<Node>& nodes, std::string_view session_id,
                        Given given = Given::Unchecked);

} // namespace vesmar_app::drive::cleanup
