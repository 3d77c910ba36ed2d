#include "app/src/drive/compaction.h"

#include "app/src/drive/drive.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/record.h"
#include "app/src/sessions/sessions.h"

#include <algorithm>
#include <deque>
#include <set>

namespace vesmar_app::drive::cleanup {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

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
    std::set<NodeId> next(already.begin(), already.end());
    for (const auto& node : nodes) {
        if (std::find(kept.begin(), kept.end(), node.body.id) == kept.end()) {
            result.retire.push_back(&node);
            next.insert(node.body.id);
        }
    }
    if (next.size() > kMaxRetired) {
        return std::optional<Checkpoint>();
    }
    const auto made_at = folder_time(clock);
    if (!made_at) {
        return std::unexpected(made_at.error());
    }
    result.head = new_node(ids.node_id(), head.body.envelope, {head.body.id}, session, *made_at);
    result.head.body.retired.assign(next.begin(), next.end());
    retag(result.head, session);
    result.is_new = true;
    return std::optional<Checkpoint>(std::move(result));
}

Status run(const Parts& parts, const Folder& folder, const std::vector<Node>& nodes,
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
        auto stored = load_private_record(parts.home);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        Json& meta = stored->record.meta;
        if (meta.is_null()) {
            meta = Json::object();
        }
        if (!meta.is_object() || (meta.contains("drive") && !meta["drive"].is_object())) {
            return fail(texts::kInvalidLocalSettings);
        }
        meta["drive"]["heads"] = Json::array({Json(result.head.body.id.text())});
        if (auto written = atomic_json(parts.home.files, stored->path, stored->record); !written) {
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
