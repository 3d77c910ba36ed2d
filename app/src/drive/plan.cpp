#include "app/src/drive/plan.h"

#include "app/src/credentials/archives.h"
#include "app/src/drive/heads.h"
#include "app/src/messages/drive.h"
#include "app/src/platform/clock.h"

#include <algorithm>
#include <set>

namespace vesmar_app::drive {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

namespace {

constexpr std::string_view kImportPrefix = "import:";

std::optional<std::string> text_of(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const Json::string_t&>();
    return std::string(text.data(), text.size());
}

std::optional<Base> base_from(const Json* folder_id, const Json* heads, const Json* base_data) {
    if (folder_id == nullptr || heads == nullptr || !heads->is_array()) {
        return std::nullopt;
    }
    Base base;
    auto folder = text_of(*folder_id);
    if (!folder) {
        return std::nullopt;
    }
    base.folder_id = std::move(*folder);
    for (const auto& head : *heads) {
        auto text = text_of(head);
        if (!text) {
            return std::nullopt;
        }
        base.heads.push_back(std::move(*text));
    }
    if (base_data != nullptr && !base_data->is_null()) {
        auto data = text_of(*base_data);
        if (!data) {
            return std::nullopt;
        }
        base.base_data = std::move(*data);
    }
    return base;
}

Json conflict_copy(const Envelope& loser, const Clock& clock) {
    Json copy = Json::object();
    copy["createdAt"] = std::to_string(wall_ms(clock));
    copy["envelope"] = loser.to_value();
    return copy;
}

} // namespace

Json Base::to_value() const {
    Json value = Json::object();
    value["baseData"] = base_data ? Json(*base_data) : Json(nullptr);
    value["folderId"] = folder_id;
    value["heads"] = Json::array();
    for (const auto& head : heads) {
        value["heads"].push_back(head);
    }
    return value;
}

Base Base::from_meta(const Json& meta) {
    if (!meta.is_object()) {
        return {};
    }
    const auto drive = meta.find("drive");
    if (drive == meta.end()) {
        return {};
    }
    std::optional<Base> base;
    if (drive->is_object()) {
        const auto member = [&](std::string_view key) -> const Json* {
            const auto it = drive->find(key);
            return it == drive->end() ? nullptr : &*it;
        };
        base = base_from(member("folderId"), member("heads"), member("baseData"));
    } else if (drive->is_array() && drive->size() == 3) {
        base = base_from(&(*drive)[0], &(*drive)[1], &(*drive)[2]);
    }
    return base.value_or(Base{});
}

Json Outcome::to_value() const {
    Json value = Json::object();
    value["kind"] = kind;
    value["label"] = label;
    value["detail"] = detail;
    value["versions"] = Json::array();
    for (const auto& version : versions) {
        Json entry = Json::object();
        entry["id"] = version.id;
        entry["createdAt"] = version.created_at;
        entry["device"] = version.device;
        value["versions"].push_back(std::move(entry));
    }
    if (envelope) {
        value["envelope"] = envelope->to_value();
    }
    return value;
}

Outcome outcome(std::string_view kind, std::string_view label, std::string_view detail) {
    return Outcome{.kind = std::string(kind), .label = std::string(label), .detail = std::string(detail)};
}

std::vector<Version> versions(const std::vector<const Node*>& heads) {
    std::vector<Version> out;
    for (const Node* head : heads) {
        out.push_back(Version{
            .id = head->body.id.text(), .created_at = head->body.created_at, .device = head->body.device});
    }
    return out;
}

Result<Plan> plan(Record record, const std::vector<Node>& nodes, const vesmar_core::Session& session,
                  std::string_view folder_id, bool can_pull, const std::optional<std::string>& choice,
                  const Clock& clock, IdSource& ids, vesmar_core::SecretBytes* checked, Given given) {
    vesmar_core::SecretBytes none;
    vesmar_core::SecretBytes& list_checked = checked != nullptr ? *checked : none;
    if (given == Given::Unchecked) {
        if (auto verified = verify_all(nodes, session); !verified) {
            return std::unexpected(verified.error());
        }
    }
    auto found = heads(nodes);
    if (!found) {
        return std::unexpected(found.error());
    }
    const std::vector<const Node*>& head_nodes = *found;
    const IdSet retired = retired_set(nodes);
    const bool import =
        choice && choice->size() >= kImportPrefix.size() && choice->starts_with(kImportPrefix);

    Base base = Base::from_meta(record.meta);
    if (base.folder_id != folder_id) {
        base = Base{};
    }
    if (!import) {
        for (const auto& head : base.heads) {
            const auto id = NodeId::parse(head);
            const bool present = id && (retired.contains(*id) ||
                                        std::any_of(nodes.begin(), nodes.end(),
                                                    [&](const Node& node) { return node.body.id == *id; }));
            if (!present) {
                return fail(texts::kBaseHeadMissing);
            }
        }
        if (record.envelope) {
            if (auto opened = session.opens(*record.envelope, list_checked); !opened) {
                return std::unexpected(opened.error());
            }
        }
    }

    const std::optional<std::string> local_print =
        record.envelope ? std::optional<std::string>(fingerprint(*record.envelope)) : std::nullopt;
    std::vector<std::string> head_prints;
    for (const Node* head : head_nodes) {
        head_prints.push_back(fingerprint(head->body.envelope));
    }
    const bool local_unchanged = local_print == base.base_data;
    const bool heads_agree = !head_prints.empty() &&
                             std::all_of(head_prints.begin(), head_prints.end(),
                                         [&](const std::string& print) { return print == head_prints[0]; });
    const bool local_matches = heads_agree && local_print && *local_print == head_prints[0];
    std::set<std::string> head_ids;
    for (const Node* head : head_nodes) {
        head_ids.insert(head->body.id.text());
    }
    // Heads that hold exactly the state this device last synced count as known too: a checkpoint
    // carries its parent's envelope unchanged, so another device's compaction (or this device's own,
    // stopped before it could record the checkpoint) must not turn the next local change into a
    // conflict when nothing in the folder's content has changed. Only with a local vault to push: a
    // device without one is shown the versions to choose from.
    const bool heads_as_known =
        head_ids == std::set<std::string>(base.heads.begin(), base.heads.end()) ||
        (record.envelope && heads_agree && base.base_data && head_prints[0] == *base.base_data);

    if (!choice) {
        const bool conflict = (!head_prints.empty() && !heads_agree) ||
                              (heads_agree && !local_unchanged && !heads_as_known && !local_matches);
        if (conflict) {
            Outcome result = outcome("conflict", texts::kConflictLabel, texts::kConflictDetail);
            result.versions = versions(head_nodes);
            return Plan{.outcome = std::move(result)};
        }
        if (!(can_pull || local_matches || (heads_as_known && !local_unchanged))) {
            return Plan{.outcome = outcome("pending", texts::kPendingLabel, "")};
        }
    }

    // The envelope that goes on.
    const Envelope* picked = nullptr;
    if (choice && *choice == "local") {
        picked = record.envelope ? &*record.envelope : nullptr;
        if (picked == nullptr) {
            return fail(texts::kOpenVaultFirst);
        }
    } else if (choice) {
        const std::string_view wanted =
            import ? std::string_view(*choice).substr(kImportPrefix.size()) : *choice;
        const auto it = std::find_if(head_nodes.begin(), head_nodes.end(),
                                     [&](const Node* head) { return head->body.id.text() == wanted; });
        if (it == head_nodes.end()) {
            return fail(texts::kVersionChanged);
        }
        picked = &(*it)->body.envelope;
    } else if (head_nodes.empty() || (heads_as_known && !local_matches && !local_unchanged)) {
        picked = record.envelope ? &*record.envelope : nullptr;
        if (picked == nullptr) {
            return fail(texts::kOpenVaultFirst);
        }
    } else {
        picked = &head_nodes[0]->body.envelope;
    }
    const std::string picked_print = fingerprint(*picked);
    const bool differs = !local_print || *local_print != picked_print;
    // The local vault opened above; the same bytes need not be decrypted again.
    if (import || differs) {
        if (auto opened = session.opens(*picked, list_checked); !opened) {
            return std::unexpected(opened.error());
        }
    }

    const Json meta_before = record.meta;
    const std::size_t archives_before = record.archives.size();
    // The record to save starts as the one loaded, which this run owns: its envelope is replaced only
    // when another goes on.
    Record& next = record;
    if (choice) {
        std::vector<const Envelope*> losers;
        std::vector<std::string> loser_prints;
        if (record.envelope && differs) {
            losers.push_back(&*record.envelope);
            loser_prints.push_back(*local_print);
        }
        for (std::size_t i = 0; i < head_nodes.size(); ++i) {
            if (head_prints[i] != picked_print &&
                std::find(loser_prints.begin(), loser_prints.end(), head_prints[i]) == loser_prints.end()) {
                losers.push_back(&head_nodes[i]->body.envelope);
                loser_prints.push_back(head_prints[i]);
            }
        }
        if (next.archives.size() + losers.size() > credentials::kMaxReserveCopies) {
            return fail(texts::kTooManyConflictCopies);
        }
        for (const Envelope* loser : losers) {
            next.archives.push_back(conflict_copy(*loser, clock));
        }
    }

    std::optional<Node> node;
    if (!(heads_agree && picked_print == head_prints[0])) {
        std::vector<NodeId> parents;
        for (const Node* head : head_nodes) {
            parents.push_back(head->body.id);
        }
        node = new_node(ids.node_id(), *picked, std::move(parents), session, wall_ms(clock));
    }
    Base next_base{.folder_id = std::string(folder_id), .heads = {}, .base_data = picked_print};
    if (node) {
        next_base.heads.push_back(node->body.id.text());
    } else {
        for (const Node* head : head_nodes) {
            next_base.heads.push_back(head->body.id.text());
        }
    }
    if (next.meta.is_null()) {
        next.meta = Json::object();
    }
    if (!next.meta.is_object()) {
        return fail(texts::kInvalidLocalSettings);
    }
    next.meta["enabled"] = false;
    next.meta["drive"] = next_base.to_value();
    Outcome result = outcome("synced", texts::kSyncedLabel, "");
    const bool changed = differs || archives_before != next.archives.size() || next.meta != meta_before;
    if (differs) {
        result.envelope = *picked;
        next.envelope = *picked;
    }
    return Plan{.outcome = std::move(result),
                .record = std::move(next),
                .node = std::move(node),
                .record_changed = changed};
}

} // namespace vesmar_app::drive
