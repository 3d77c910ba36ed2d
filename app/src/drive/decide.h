#pragma once
// The decision of a sync run in two pure steps: what the local vault, the base remembered from the last
// synchronisation and the folder's heads are to each other (`classify`), and what goes on given the
// user's choice and whether the page may replace the open vault now (`decide`). Neither reads a file,
// a key or the clock; envelopes are compared by their fingerprints.

#include "app/src/drive/base.h"
#include "app/src/drive/choice.h"
#include "app/src/drive/node_id.h"
#include "vesmar-core/src/messages/message.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesmar_app::drive {

// The fingerprints a run compares: the local vault's (none without one) and each head's, in head order.
struct Prints {
    std::optional<std::string> local{};
    std::vector<std::string> heads{};
};

struct Situation {
    bool local = false;          // there is a local vault
    std::vector<NodeId> heads{}; // in head order
    // The local vault is the one the last synchronised outcome left; no vault and no base count as
    // equal.
    bool local_unchanged = false;
    bool heads_agree = false;   // there is a head, and every head holds the first head's content
    bool local_matches = false; // the heads agree and the local vault holds their content
    // The heads are the ones the last synchronisation saw, or (with a local vault) they agree on exactly
    // the state it left.
    bool heads_as_known = false;

    friend bool operator==(const Situation&, const Situation&) = default;
};

// `heads`: the heads' ids, in the order of `prints.heads`.
Situation classify(const Prints& prints, const Base& base, std::vector<NodeId> heads);

enum class Verdict : std::uint8_t {
    Conflict, // the user chooses; nothing is written
    Pending,  // a newer folder state waits until the page may take it over; nothing is written
    Local,    // the local vault goes on
    Head,     // the head at `Decision::head` goes on
};

struct Decision {
    Verdict verdict = Verdict::Pending;
    std::size_t head = 0;
    // The user chose: every other copy that differs from the one that goes on is kept as a reserve copy.
    bool chosen = false;

    friend bool operator==(const Decision&, const Decision&) = default;
};

// Fails when the local vault is to go on and there is none, or when the chosen id is no head's.
vesmar_core::Result<Decision> decide(const Situation& situation, const Choice& choice, bool can_pull);

} // namespace vesmar_app::drive
