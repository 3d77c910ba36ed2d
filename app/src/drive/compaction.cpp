#include "app/src/drive/compaction.h"

#include "app/src/drive/drive.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

#include <algorithm>
#include <deque>
#include <tuple>

namespace vesmar_app::drive::cleanup {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

// The ids the nodes retire, oldest first: the lists of older nodes before those of newer ones, each in
// its written order, every id where it first occurs. A checkpoint writes the ids it carries over before
// the ones it retires itself, so the front of its list is the history that left the folder longest ago.
std::vector<NodeId> retired_oldest_first(const std::vector<Node>& nodes) {
    std::vector<const Node*> carrying;
    for (const auto& node : nodes) {
        if (!node.body.retired.empty()) {
            carrying.push_back(&node);
        }
    }
    std::stable_sort(carrying.begin(), carrying.end(), [](const Node* a, const Node* b) {
        return std::tie(a->body.created_at, a->body.id) < std::tie(b->body.created_at, b->body.id);
    });
    std::vector<NodeId> out;
    IdSet seen;
    for (const Node* node : carrying) {
        for (const auto& id : node->body.retired) {
            if (seen.insert(id).second) {
                out.push_back(id);
            }
        }
    }
    return out;
}

// The retired list of a new checkpoint: the ids carried over, then those it retires now in byte order;
// past the most a node may carry, the oldest carried ones are left out. That is sound because a new
// checkpoint is only made while no file of a retired node is left in the folder as this device reads it,
// and an id some node still names as a parent stays, so that every node of the folder keeps a known
// parent. Nothing when that still leaves too many.
std::optional<std::vector<NodeId>> next_retired(std::vector<NodeId> carried, std::vector<NodeId> now,
                                                const std::vector<Node>& nodes) {
    std::sort(now.begin(), now.end());
    if (carried.size() + now.size() > kMaxRetired) {
        IdSet named;
        for (const auto& node : nodes) {
            named.insert(node.body.parents.begin(), node.body.parents.end());
        }
        std::size_t excess = carried.size() + now.size() - kMaxRetired;
        std::erase_if(carried, [&](const NodeId& id) {
            if (excess == 0 || named.contains(id)) {
                return false;
            }
            --excess;
            return true;
        });
        if (excess > 0) {
            return std::nullopt;
        }
    }
    carried.insert(carried.end(), now.begin(), now.end());
    return carried;
}

} // namespace

IdSet retired(const std::vector<Node>& nodes) {
    return retired_set(nodes);
}

Result<std::optional<Checkpoint>> checkpoint(const std::vector<Node>& nodes,
                                             const vesmar_core::Session& session, const Clock& clock,
                                             IdSource& ids, Given given) {
    if (given == Given::Unchecked) {
        if (auto verified = verify_all(nodes, session); !verified) {
            return std::unexpected(verified.error());
        }
    }
    auto found = heads(nodes);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (found->size() != 1) {
        return std::optional<Checkpoint>();
    }
    const Node& head = *found->front();
    const IdSet already = retired(nodes);
    Checkpoint result;
    for (const auto& node : nodes) {
        if (already.contains(node.body.id)) {
            result.retire.push_back(&node);
        }
    }
    if (!result.retire.empty()) {
        result.head = head;
        return std::optional<Checkpoint>(std::move(result));
    }
    if (nodes.size() < kCompactFrom) {
        return std::optional<Checkpoint>();
    }
    if (auto opened = session.open(head.body.envelope); !opened) {
        return std::unexpected(opened.error());
    }
    // The head and its nearest ancestors, breadth first.
    std::vector<NodeId> kept{head.body.id};
    std::deque<const Node*> queue{&head};
    while (!queue.empty()) {
        const Node* at = queue.front();
        queue.pop_front();
        for (const auto& parent : at->body.parents) {
            if (kept.size() > kKeptAncestors) {
                break;
            }
            const auto it =
                std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.body.id == parent; });
            if (it != nodes.end() && std::find(kept.begin(), kept.end(), parent) == kept.end()) {
                kept.push_back(parent);
                queue.push_back(&*it);
            }
        }
    }
    std::vector<NodeId> retiring;
    for (const auto& node : nodes) {
        if (std::find(kept.begin(), kept.end(), node.body.id) == kept.end()) {
            result.retire.push_back(&node);
            retiring.push_back(node.body.id);
        }
    }
    auto next = next_retired(retired_oldest_first(nodes), std::move(retiring), nodes);
    if (!next) {
        return std::optional<Checkpoint>();
    }
    const auto made_at = folder_time(clock);
    if (!made_at) {
        return std::unexpected(made_at.error());
    }
    result.head = new_node(ids.node_id(), head.body.envelope, {head.body.id}, session, *made_at);
    result.head.body.retired = std::move(*next);
    retag(result.head, session);
    result.is_new = true;
    return std::optional<Checkpoint>(std::move(result));
}

Status run(const Parts& parts, const HeldRecord& held, const Folder& folder, const std::vector<Node>& nodes,
           std::string_view session_id, Given given) {
    auto planned =
        with_session(parts.sessions, session_id,
                     [&](const vesmar_core::Session& session) -> Result<std::optional<Checkpoint>> {
                         return checkpoint(nodes, session, parts.clock, parts.access.ids, given);
                     });
    if (!planned) {
        return std::unexpected(planned.error());
    }
    if (!*planned) {
        return {};
    }
    const Checkpoint& result = **planned;
    const auto still_open = [&] {
        return with_session(parts.sessions, session_id,
                            [](const vesmar_core::Session&) -> Status { return {}; });
    };
    if (result.is_new) {
        if (auto written = append(parts.home.files, folder, result.head); !written) {
            return written;
        }
        if (auto open = still_open(); !open) {
            return open;
        }
        auto written = held.change([&](Record& stored) -> Status {
            Json& meta = stored.meta;
            if (meta.is_null()) {
                meta = Json::object();
            }
            if (!meta.is_object() || (meta.contains("drive") && !meta["drive"].is_object())) {
                return fail(texts::kInvalidLocalSettings);
            }
            meta["drive"]["heads"] = Json::array({Json(result.head.body.id.text())});
            return {};
        });
        if (!written) {
            return written;
        }
    }
    for (const Node* node : result.retire) {
        if (auto open = still_open(); !open) {
            return open;
        }
        if (auto removed =
                remove_exact(parts.home.files, folder, node_filename(node->body.id), node->compact());
            !removed) {
            return removed;
        }
    }
    return {};
}

} // namespace vesmar_app::drive::cleanup
