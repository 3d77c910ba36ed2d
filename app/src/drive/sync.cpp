// The sync command: scans the folder, plans, writes the new node and the vault record when the plan says
// so, and on a synced outcome compacts history, tidies the folder and reports this device's presence.

#include "app/src/drive/choice.h"
#include "app/src/drive/compaction.h"
#include "app/src/drive/drive.h"
#include "app/src/drive/plan.h"
#include "app/src/drive/presence.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/drive/verified_nodes.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;
using vesmar_core::Status;

namespace {

// This device's presence, and node and presence files left in the chosen folder, after a synced run.
// Neither changes the answer: each is tried again after a later synced run.
void after_synced(const Parts& parts, const Folder& folder, const std::string& session_id) {
    (void)organize(parts.home.files, folder);
    auto auth =
        with_session(parts.sessions, session_id, [](const Session& session) -> Result<presence::Auth> {
            return presence::credentials(session);
        });
    if (auth) {
        (void)presence::publish(parts, folder, *auth);
        (void)presence::cleanup_stale(parts, folder, *auth);
    }
}

void remember_quiet(const Parts& parts, std::optional<QuietRun> run) {
    auto memo = parts.access.quiet_run.lock();
    if (!memo.poisoned()) {
        *memo = std::move(run);
    }
}

// The remembered answer of a run that found nothing new, and its folder, when nothing it rested on has
// changed since and the session is still open. A memo found stale is dropped, with the files it held.
std::optional<std::pair<Json, Folder>> quiet_answer(const Parts& parts, const std::string& key,
                                                    const std::string& session_id) {
    std::optional<QuietRun> run;
    {
        auto memo = parts.access.quiet_run.lock();
        if (memo.poisoned() || !*memo || (*memo)->key != key) {
            return std::nullopt;
        }
        run = std::exchange(*memo, std::nullopt);
    }
    // The same vault record and folder record: the same folder, paused or not as it was.
    if (!run->records.current()) {
        return std::nullopt;
    }
    const auto nodes = node_stamps(parts.home.files, run->folder);
    if (!nodes || *nodes != run->nodes) {
        return std::nullopt;
    }
    if (!still_unlocked(parts.sessions, session_id, parts.sessions.lock_epoch.load())) {
        // A locked session is answered by the whole run, with its own text.
        return std::nullopt;
    }
    std::pair<Json, Folder> kept{run->answer, run->folder};
    remember_quiet(parts, std::move(run));
    return kept;
}

// The files a run that finds nothing new leaves its answer with, taken before anything is read: a file
// that changes later shows a stamp other than these next time.
struct RunStamps {
    // Read before any stamp was taken.
    timespec since{};
    std::optional<RecordStamps> records;
    std::optional<NodeStamps> nodes;

    bool settled() const {
        return records && nodes && records->settled(since) && drive::settled(*nodes, since);
    }
};

Result<Json> sync_work(const Parts& parts, const std::string& session_id, bool can_pull,
                       const std::optional<std::string>& choice_text) {
    const auto choice = parse_choice(choice_text);
    if (!choice) {
        return std::unexpected(choice.error());
    }
    // A clock that no node may carry stops the run before it writes a node, a checkpoint or a report.
    if (auto now = folder_time(parts.clock); !now) {
        return std::unexpected(now.error());
    }
    const std::string key = quiet_key(session_id, can_pull);
    const bool automatic = std::holds_alternative<NoChoice>(*choice);
    if (automatic) {
        if (auto quiet = quiet_answer(parts, key, session_id)) {
            if (quiet->first["kind"] == "synced") {
                after_synced(parts, quiet->second, session_id);
            }
            return std::move(quiet->first);
        }
    }
    // A run that goes the whole way leaves a memo of its own or none, whatever it answers.
    remember_quiet(parts, std::nullopt);
    RunStamps stamps{.since = parts.home.files.file_clock(), .records = std::nullopt, .nodes = std::nullopt};
    if (automatic) {
        if (auto record_path = private_record_path(parts.home)) {
            stamps.records = RecordStamps::take(parts.home.files, *record_path);
        }
    }
    auto folder = connected_folder(parts.home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (stamps.records) {
        if (auto nodes = node_stamps(parts.home.files, *folder)) {
            stamps.nodes = std::move(*nodes);
        }
    }
    auto scanned = scan(parts.home.files, *folder, parts.access.known_nodes);
    if (!scanned) {
        return std::unexpected(scanned.error());
    }
    ScannedNodes nodes = std::move(*scanned);
    // Held to the end: the compaction after a synced run rewrites the record under the same lock.
    const auto held = local_lock(parts.home);
    if (!held) {
        return std::unexpected(held.error());
    }
    // Handed to the plan, which makes the record to save out of it.
    auto stored = held->load();
    if (!stored) {
        return std::unexpected(stored.error());
    }
    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    const PlanSetting setting{
        .folder_id = folder->id, .can_pull = can_pull, .clock = parts.clock, .ids = parts.access.ids};
    auto planned = with_open_session(parts.sessions, session_id, [&](OpenSession& open) -> Result<Plan> {
        auto verified = verify_scanned(nodes, open.session, session_id, parts.access.known_nodes);
        if (!verified) {
            return std::unexpected(verified.error());
        }
        // A plan that fails leaves the session's digest as it was: it only spares work.
        auto made = plan(std::move(*stored), *verified, *choice, setting, open.checked.clone());
        if (made) {
            open.checked = std::move(made->checked);
        }
        return made;
    });
    if (!planned) {
        return std::unexpected(planned.error());
    }
    // Nothing written and nothing handed over: the same files would give the same answer, unless one of
    // them changed so recently that it could change again under the same stamp.
    bool quiet = stamps.settled() && !planned->node && !(planned->record && planned->record_changed) &&
                 !planned->outcome.envelope;
    if (planned->copies_first) {
        // What the settlement sets aside is kept before anything else is written, and only while the
        // vault is still open: a run locked before this point writes nothing at all.
        if (auto open = still_unlocked(parts.sessions, session_id, epoch); !open) {
            return std::unexpected(open.error());
        }
        if (auto written = held->write(*planned->copies_first); !written) {
            return std::unexpected(written.error());
        }
    }
    if (planned->node) {
        if (auto written = append(parts.home.files, *folder, *planned->node); !written) {
            return std::unexpected(written.error());
        }
        own(nodes);
        nodes->push_back(std::move(*planned->node));
    }
    auto unchanged = still_unlocked(parts.sessions, session_id, epoch);
    if (!unchanged) {
        return std::unexpected(unchanged.error());
    }
    // The page asks every few seconds; a run that finds nothing new leaves vault.json as it is rather
    // than rewriting and syncing the whole vault each time.
    if (planned->record && planned->record_changed) {
        if (auto written = held->write(*planned->record); !written) {
            return std::unexpected(written.error());
        }
    }
    Json answer = planned->outcome.to_value();
    if (planned->outcome.kind == "synced") {
        if (can_pull) {
            // Every scanned node was verified with this session before planning, and the plan made the one
            // appended since.
            // A compaction that failed is tried again by the next run, which therefore goes the whole way.
            const bool compacted =
                cleanup::run(parts, *held, *folder, *nodes, session_id, Given::Verified).has_value();
            quiet = quiet && compacted;
        }
        after_synced(parts, *folder, session_id);
    }
    if (quiet) {
        remember_quiet(parts, QuietRun{.key = key,
                                       .folder = *folder,
                                       .records = std::move(*stamps.records),
                                       .nodes = std::move(*stamps.nodes),
                                       .answer = answer});
    }
    return answer;
}

} // namespace

Result<Json> drive_sync(const Parts& parts, std::string session_id, bool can_pull,
                        std::optional<std::string> choice) {
    return await_blocking(parts.runtime, messages::kDriveSyncFailed, [&]() -> Result<Json> {
        // A sync behind another long operation waits for it, however long; nothing is refused for being
        // busy.
        return under_storage_lock(parts.access, messages::kWaitForUpdate, messages::kDriveSyncFailed,
                                  [&] { return sync_work(parts, session_id, can_pull, choice); });
    });
}

} // namespace vesmar_app::drive
