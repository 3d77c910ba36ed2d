#include "app/src/drive/plan.h"

#include "app/src/credentials/archives.h"
#include "app/src/drive/decide.h"
#include "app/src/drive/heads.h"
#include "app/src/messages/drive.h"
#include "app/src/platform/clock.h"

#include <algorithm>

namespace vesmar_app::drive {

using vesmar_core::Envelope;
using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::SecretBytes;
using vesmar_core::Status;

namespace {

// What the run found in the folder and the record, for the step that builds the synced result.
struct Found {
    std::vector<const Node*> heads;
    Prints prints;
    Situation situation;
};

Json conflict_copy(const Envelope& loser, const Clock& clock) {
    Json copy = Json::object();
    copy["createdAt"] = std::to_string(wall_ms(clock));
    copy["envelope"] = loser.to_value();
    return copy;
}

// Every head the base remembers is still in the folder, as a node or retired by a checkpoint: otherwise
// the folder lost a state this device already synced, and nothing may be decided on it.
Status base_heads_present(const Base& base, const std::vector<Node>& nodes) {
    if (base.heads.empty()) {
        return {};
    }
    const IdSet retired = retired_set(nodes);
    for (const auto& head : base.heads) {
        const auto id = NodeId::parse(head);
        const bool present =
            id && (retired.contains(*id) ||
                   std::ranges::any_of(nodes, [&](const Node& node) { return node.body.id == *id; }));
        if (!present) {
            return fail(texts::kBaseHeadMissing);
        }
    }
    return {};
}

Found survey(const Record& record, std::vector<const Node*> heads, const Base& base) {
    Prints prints{.local = record.envelope ? std::optional<std::string>(fingerprint(*record.envelope))
                                           : std::nullopt,
                  .heads = {}};
    std::vector<NodeId> ids;
    for (const Node* head : heads) {
        prints.heads.push_back(fingerprint(head->body.envelope));
        ids.push_back(head->body.id);
    }
    Situation situation = classify(prints, base, std::move(ids));
    return Found{.heads = std::move(heads), .prints = std::move(prints), .situation = std::move(situation)};
}

// The copies a choice leaves behind, each once: the local vault first, then the heads in their order.
// Only what would otherwise be lost: a local vault unchanged since the last synchronisation is the
// state every head of the folder went on from (an import's local vault may be another vault, and is
// kept), and a version already held as a reserve copy is not kept twice.
std::vector<const Envelope*> losers(const Record& record, const Found& found, const std::string& picked,
                                    bool import, const vesmar_core::Session& session) {
    std::vector<const Envelope*> out;
    std::vector<const std::string*> prints;
    const auto keep = [&](const Envelope& loser, const std::string& print) {
        if (print == picked ||
            std::ranges::any_of(prints, [&](const std::string* kept) { return *kept == print; })) {
            return;
        }
        prints.push_back(&print);
        if (!credentials::holds_copy(session, record.archives, loser)) {
            out.push_back(&loser);
        }
    };
    if (record.envelope && (import || !found.situation.local_unchanged)) {
        keep(*record.envelope, *found.prints.local);
    }
    for (std::size_t i = 0; i < found.heads.size(); ++i) {
        keep(found.heads[i]->body.envelope, found.prints.heads[i]);
    }
    return out;
}

// The synced result of a decision to let the local vault or a head go on: the record to save, made out
// of `record` (its envelope replaced only when another goes on), and the node when the folder's heads
// do not already hold what goes on.
Result<Plan> apply(Record record, const Decision& decision, const Found& found, bool import,
                   const VerifiedNodes& nodes, const PlanSetting& setting, SecretBytes checked) {
    const bool local = decision.verdict == Verdict::Local;
    const Envelope& picked = local ? *record.envelope : found.heads[decision.head]->body.envelope;
    const std::string& picked_print = local ? *found.prints.local : found.prints.heads[decision.head];
    const bool differs = found.prints.local != picked_print;
    // The local vault opened before the decision unless this is an import; the same bytes need not be
    // decrypted again.
    if (import || differs) {
        if (auto opened = nodes.session().opens(picked, checked); !opened) {
            return std::unexpected(opened.error());
        }
    }

    const Json meta_before = record.meta;
    std::optional<Record> copies_first;
    if (decision.chosen) {
        const auto left = losers(record, found, picked_print, import, nodes.session());
        if (!left.empty()) {
            if (!credentials::make_room(record.archives, left.size())) {
                return fail(texts::kTooManyConflictCopies);
            }
            for (const Envelope* loser : left) {
                record.archives.push_back(conflict_copy(*loser, setting.clock));
            }
            copies_first =
                Record{.envelope = record.envelope, .meta = meta_before, .archives = record.archives};
        }
    }
    if (record.meta.is_null()) {
        record.meta = Json::object();
    }
    if (!record.meta.is_object()) {
        return fail(texts::kInvalidLocalSettings);
    }

    std::optional<Node> node;
    Base next_base{.folder_id = std::string(setting.folder_id), .heads = {}, .base_data = picked_print};
    if (found.situation.heads_agree && picked_print == found.prints.heads.front()) {
        for (const Node* head : found.heads) {
            next_base.heads.push_back(head->body.id.text());
        }
    } else {
        // A push or a resolution follows every current head, so that it joins them.
        std::vector<NodeId> parents = found.situation.heads;
        node = new_node(setting.ids.node_id(), picked, std::move(parents), nodes.session(),
                        wall_ms(setting.clock));
        next_base.heads.push_back(node->body.id.text());
    }
    record.meta["enabled"] = false;
    record.meta["drive"] = next_base.to_value();
    Outcome result = outcome("synced", texts::kSyncedLabel, "");
    const bool changed = differs || copies_first.has_value() || record.meta != meta_before;
    if (differs) {
        result.envelope = picked;
        record.envelope = picked;
    }
    return Plan{.outcome = std::move(result),
                .record = std::move(record),
                .node = std::move(node),
                .copies_first = std::move(copies_first),
                .record_changed = changed,
                .checked = std::move(checked)};
}

} // namespace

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

Result<Plan> plan(Record record, const VerifiedNodes& nodes, const Choice& choice, const PlanSetting& setting,
                  SecretBytes checked) {
    auto heads_found = heads(nodes.nodes());
    if (!heads_found) {
        return std::unexpected(heads_found.error());
    }
    const bool import = std::holds_alternative<ImportNode>(choice);
    Base base = Base::from_meta(record.meta);
    if (base.folder_id != setting.folder_id) {
        base = Base{};
    }
    // An import's local record may hold another vault, which this session need not open.
    if (!import) {
        if (auto present = base_heads_present(base, nodes.nodes()); !present) {
            return std::unexpected(present.error());
        }
        if (record.envelope) {
            if (auto opened = nodes.session().opens(*record.envelope, checked); !opened) {
                return std::unexpected(opened.error());
            }
        }
    }

    const Found run = survey(record, std::move(*heads_found), base);
    auto decision = decide(run.situation, choice, setting.can_pull);
    if (!decision) {
        return std::unexpected(decision.error());
    }
    switch (decision->verdict) {
    case Verdict::Conflict: {
        Outcome result = outcome("conflict", texts::kConflictLabel, texts::kConflictDetail);
        result.versions = versions(run.heads);
        return Plan{.outcome = std::move(result), .checked = std::move(checked)};
    }
    case Verdict::Pending:
        return Plan{.outcome = outcome("pending", texts::kPendingLabel, ""), .checked = std::move(checked)};
    case Verdict::Local:
    case Verdict::Head:
        break;
    }
    return apply(std::move(record), *decision, run, import, nodes, setting, std::move(checked));
}

Result<Plan> plan(Record record, const std::vector<Node>& nodes, const vesmar_core::Session& session,
                  std::string_view folder_id, bool can_pull, const std::optional<std::string>& choice,
                  const Clock& clock, IdSource& ids) {
    auto parsed = parse_choice(choice);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    auto verified = verify_nodes(nodes, session);
    if (!verified) {
        return std::unexpected(verified.error());
    }
    return plan(std::move(record), *verified, *parsed,
                PlanSetting{.folder_id = folder_id, .can_pull = can_pull, .clock = clock, .ids = ids});
}

} // namespace vesmar_app::drive
