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
    // have; whatever never settles lies on a cycle or behind one. Each node settles its children as it
    // settles, so a history of 2,000 nodes is walked once rather than in a pass per generation.
    std::vector<std::size_t> waiting(nodes.size(), 0);
    std::vector<std::vector<std::size_t>> children(nodes.size());
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (const auto& parent : nodes[i].body.parents) {
            const auto it = index.find(parent);
            if (it != index.end()) {
                children[it->second].push_back(i);
                ++waiting[i];
            }
        }
        if (waiting[i] == 0) {
            ready.push_back(i);
        }
    }
    std::size_t count = 0;
    while (!ready.empty()) {
        const std::size_t at = ready.back();
        ready.pop_back();
        ++count;
        for (const std::size_t child : children[at]) {
            if (--waiting[child] == 0) {
                ready.push_back(child);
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
