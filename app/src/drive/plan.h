#pragma once
// What one synchronisation run should make of the folder and the local vault: compares the local vault,
// the state remembered from the last synchronisation (the base) and the folder's heads. Computes only;
// the sync command carries the plan out.

#include "app/src/drive/id_source.h"
#include "app/src/drive/node.h"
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

// The last synchronised state of the folder, under `meta` "drive" in the vault record.
struct Base {
    std::string folder_id{};
    std::vector<std::string> heads{};
    std::optional<std::string> base_data{}; // the fingerprint of the envelope left as the local vault

    // {"baseData","folderId","heads"}; `baseData` null when none.
    vesmar_core::Json to_value() const;
    // The base under `meta` "drive"; the empty base for anything that does not read as one.
    static Base from_meta(const vesmar_core::Json& meta);
};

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
    // Whether `record` differs from the record planned from: a run that finds nothing new leaves
    // vault.json as it is.
    bool record_changed = false;
};

Outcome outcome(std::string_view kind, std::string_view label, std::string_view detail);
std::vector<Version> versions(const std::vector<const Node*>& heads);

// `choice`: none (decide automatically), "local", "import:" and a node id, or a node id. `record` is
// taken over as the start of the record to save, so that a large vault is not held twice. `checked` is
// the session's digest of the item list it checked last (`Session::opens`): the local vault the page
// has just saved is then only decrypted, not read into a list again on every poll. `given` as for
// `cleanup::checkpoint`.
vesmar_core::Result<Plan> plan(Record record, const std::vector<Node>& nodes,
                               const vesmar_core::Session& session, std::string_view folder_id, bool can_pull,
                               const std::optional<std::string>& choice, const Clock& clock, IdSource& ids,
                               vesmar_core::SecretBytes* checked = nullptr, Given given = Given::Unchecked);

} // namespace vesmar_app::drive
