#pragma once
// The newest states of a folder's history: the nodes that no other node names as a parent and that no
// checkpoint has retired, once the history is known to be complete and free of cycles.

#include "app/src/drive/node.h"
#include "app/src/drive/node_id.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace vesmar_app::drive {

inline constexpr std::size_t kMaxHeads = 64;

using IdSet = std::unordered_set<NodeId, NodeIdHash>;

// The union of every node's retired ids.
IdSet retired_set(const std::vector<Node>& nodes);

// The heads in the nodes' order.
vesmar_core::Result<std::vector<const Node*>> heads(const std::vector<Node>& nodes);

} // namespace vesmar_app::drive
