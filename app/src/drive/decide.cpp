#include "app/src/drive/decide.h"

#include "app/src/messages/drive.h"

#include <algorithm>
#include <set>

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Result;

namespace {

Result<Decision> local_goes_on(const Situation& situation, bool chosen) {
    if (!situation.local) {
        return fail(texts::kOpenVaultFirst);
    }
    return Decision{.verdict = Verdict::Local, .head = 0, .chosen = chosen};
}

// Among the heads only: an older node is never taken back.
Result<Decision> head_goes_on(const Situation& situation, const NodeId& id) {
    const auto it = std::ranges::find(situation.heads, id);
    if (it == situation.heads.end()) {
        return fail(texts::kVersionChanged);
    }
    return Decision{.verdict = Verdict::Head,
                    .head = static_cast<std::size_t>(it - situation.heads.begin()),
                    .chosen = true};
}

// Diverging heads always need the user; a local change together with a new head from elsewhere needs
// the user unless both hold the same content; a pure local change is pushed even while the page may not
// pull; taking over a newer folder state waits while it may not.
Result<Decision> automatic(const Situation& situation, bool can_pull) {
    const bool changed = !situation.local_unchanged;
    const bool conflict =
        (!situation.heads.empty() && !situation.heads_agree) ||
        (situation.heads_agree && changed && !situation.heads_as_known && !situation.local_matches);
    if (conflict) {
        return Decision{.verdict = Verdict::Conflict, .head = 0, .chosen = false};
    }
    const bool push = situation.heads_as_known && changed;
    if (!(can_pull || situation.local_matches || push)) {
        return Decision{.verdict = Verdict::Pending, .head = 0, .chosen = false};
    }
    if (situation.heads.empty() || (push && !situation.local_matches)) {
        return local_goes_on(situation, false);
    }
    return Decision{.verdict = Verdict::Head, .head = 0, .chosen = false};
}

} // namespace

Situation classify(const Prints& prints, const Base& base, std::vector<NodeId> heads) {
    Situation situation{.local = prints.local.has_value(), .heads = std::move(heads)};
    situation.local_unchanged = prints.local == base.base_data;
    situation.heads_agree =
        !prints.heads.empty() &&
        std::ranges::all_of(prints.heads, [&](const auto& print) { return print == prints.heads.front(); });
    situation.local_matches = situation.heads_agree && prints.local == prints.heads.front();
    std::set<std::string> head_ids;
    for (const NodeId& head : situation.heads) {
        head_ids.insert(head.text());
    }
    // A checkpoint carries its parent's envelope unchanged, so another device's compaction (or this
    // device's own, stopped before it could record the checkpoint) must not turn the next local change
    // into a conflict when nothing in the folder's content has changed. Only with a local vault to push:
    // a device without one is shown the versions to choose from.
    situation.heads_as_known =
        head_ids == std::set<std::string>(base.heads.begin(), base.heads.end()) ||
        (situation.local && situation.heads_agree && base.base_data == prints.heads.front());
    return situation;
}

Result<Decision> decide(const Situation& situation, const Choice& choice, bool can_pull) {
    if (std::holds_alternative<KeepLocal>(choice)) {
        return local_goes_on(situation, true);
    }
    if (const auto* take = std::get_if<TakeNode>(&choice)) {
        return head_goes_on(situation, take->id);
    }
    if (const auto* import = std::get_if<ImportNode>(&choice)) {
        return head_goes_on(situation, import->id);
    }
    return automatic(situation, can_pull);
}

} // namespace vesmar_app::drive
