#pragma once
// What one synchronisation run should make of the folder and the local vault: compares the local vault,
// the state remembered from the last synchronisation (the base) and the folder's heads. Computes only;
// the sync command carries the plan out.

#include "app/src/drive/base.h"
#include "app/src/drive/choice.h"
#include "app/src/drive/id_source.h"
#include "app/src/drive/node.h"
#include "app/src/drive/verified_nodes.h"
#include "app/src/record/record.h"
#include "vesmar-core/src/credentials/session.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/envelope.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesmar_app {
class Clock;
} // namespace vesmar_app

namespace vesmar_app::drive {

struct Version {
    std::string id{};
    std::uint64_t created_at = 0;
    std::string device{};
};

struct Outcome {
    std::string kind{};
    std::string label{};
    std::string detail{};
    std::vector<Version> versions{};
    std::optional<vesmar_core::Envelope> envelope{};

    // The reply: keys sorted, `envelope` left out when there is none.
    vesmar_core::Json to_value() const;
};

struct Plan {
    Outcome outcome;
    std::optional<Record> record{}; // only for "synced"
    std::optional<Node> node{};     // only for some "synced" outcomes
    // A settlement's reserve copies go to vault.json before its node can reach the folder: the stored
    // record with the new copies alone, to be written first. A run cut off after it (a kill, a lock, a
    // failed write) has kept every version it set aside; the next settlement finds them held and adds
    // none twice.
    std::optional<Record> copies_first{};
    // Whether `record` differs from the record planned from: a run that finds nothing new leaves
    // vault.json as it is.
    bool record_changed = false;
    // The digest of the item list the plan's session checked last, for the session to keep
    // (`Session::opens`).
    vesmar_core::SecretBytes checked{};
};

Outcome outcome(std::string_view kind, std::string_view label, std::string_view detail);
std::vector<Version> versions(const std::vector<const Node*>& heads);

// Where a run plans: the connected folder, whether the page may replace the open vault now, and where
// the time of reserve copies and new nodes and the ids of new nodes come from.
struct PlanSetting {
    std::string_view folder_id;
    bool can_pull = false;
    const Clock& clock;
    IdSource& ids;
};

// `record` is taken over as the start of the record to save, so that a large vault is not held twice.
// The plan opens envelopes with the session that verified `nodes` and makes the new node with it.
// `checked` is that session's digest of the item list it checked last: the local vault the page has
// just saved is then only decrypted, not read into a list again on every poll. The plan hands the
// digest back as it stands after the run.
vesmar_core::Result<Plan> plan(Record record, const VerifiedNodes& nodes, const Choice& choice,
                               const PlanSetting& setting, vesmar_core::SecretBytes checked = {});

// The same from the command's choice text, after verifying `nodes` with `session`.
vesmar_core::Result<Plan> plan(Record record, const std::vector<Node>& nodes,
                               const vesmar_core::Session& session, std::string_view folder_id, bool can_pull,
                               const std::optional<std::string>& choice, const Clock& clock, IdSource& ids);

} // namespace vesmar_app::drive
