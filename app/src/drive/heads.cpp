#include "app/src/drive/heads.h"

#include "app/src/messages/drive.h"

#include <unordered_map>

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Result;

IdSet retired_set(const std::vector<Node>& nodes) {
    IdSet retired;
    for (const auto& node : nodes) {
        retired.insert(node.body.retired.begin(), node.body.retired.end());
    }
    return retired;
}

Result<std::vector<const Node*>> heads(const std::vector<Node>& nodes) {
    std::unordered_map<NodeId, std::size_t, NodeIdHash> index;
    index.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!index.emplace(nodes[i].body.id, i).second) {
            return fail(texts::kFailure);
        }
    }
    const IdSet retired = retired_set(nodes);
    IdSet parents;
    for (const auto& node : nodes) {
        for (const auto& parent : node.body.parents) {
            if (!index.contains(parent) && !retired.contains(parent)) {
                return fail(texts::kNotDelivered);
            }
            parents.insert(parent);
        }
    }
    // Every parent is now a scanned node or retired, so a node settles once all its scanned parents
    // have; whatever never settles lies on a cycle or behind one.
    std::vector<bool> settled(nodes.size(), false);
    std::size_t count = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (settled[i]) {
                continue;
            }
            bool ready = true;
            for (const auto& parent : nodes[i].body.parents) {
                const auto it = index.find(parent);
                if (it != index.end() && !settled[it->second]) {
                    ready = false;
                    break;
                }
            }
            if (ready) {
                settled[i] = true;
                ++count;
                progress = true;
            }
        }
    }
    if (count < nodes.size()) {
        return fail(texts::kFailure);
    }
    std::vector<const Node*> found;
    for (const auto& node : nodes) {
        if (!parents.contains(node.body.id) && !retired.contains(node.body.id)) {
            found.push_back(&node);
        }
    }
    if (found.size() > kMaxHeads) {
        return fail(texts::kTooManyHeads);
    }
    return found;
}

} // namespace vesmar_app::drive
