// The sync command: scans the folder, plans, writes the new node and the vault record when the plan says
// so, and on a synced outcome compacts history, tidies the folder and reports this device's presence.

#include "app/src/dispatcher/app.h"
#include "app/src/drive/compaction.h"
#include "app/src/drive/drive.h"
#include "app/src/drive/plan.h"
#include "app/src/drive/presence.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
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

Result<Json> sync_work(App& app, const std::string& session_id, bool can_pull,
                       const std::optional<std::string>& choice) {
    auto folder = connected_folder(app);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto scanned = scan(*folder, app.drive_access.known_nodes);
    if (!scanned) {
        return std::unexpected(scanned.error());
    }
    ScannedNodes nodes = std::move(*scanned);
    auto locked = lock_and_load(app);
    if (!locked) {
        return std::unexpected(locked.error());
    }
    // Handed to the plan, which makes the record to save out of it.
    StoredRecord* stored = &locked->stored;
    const std::uint64_t epoch = app.sessions.lock_epoch.load();
    // The page polls every few seconds: nodes whose files have not changed since this session verified
    // them are not verified again.
    Poisonable<KnownNodes>& known = app.drive_access.known_nodes;
    const bool verified = [&] {
        auto cache = known.lock();
        return !cache.poisoned() && cache->verified(nodes, session_id);
    }();
    auto planned = with_open_session(app.sessions, session_id, [&](OpenSession& open) -> Result<Plan> {
        return plan(std::move(stored->record), *nodes, open.session, folder->id, can_pull, choice,
                    app.platform.clock, app.drive_access.ids, &open.checked,
                    verified ? Given::Verified : Given::Unchecked);
    });
    if (!planned) {
        return std::unexpected(planned.error());
    }
    if (!verified) {
        auto cache = known.lock();
        if (!cache.poisoned()) {
            cache->mark_verified(nodes, session_id);
        }
    }
    if (planned->node) {
        if (auto written = append(*folder, *planned->node); !written) {
            return std::unexpected(written.error());
        }
        own(nodes);
        nodes->push_back(std::move(*planned->node));
    }
    auto unchanged = still_unlocked(app, session_id, epoch);
    if (!unchanged) {
        return std::unexpected(unchanged.error());
    }
    // The page asks every few seconds; a run that finds nothing new leaves vault.json as it is rather
    // than rewriting and syncing the whole vault each time.
    if (planned->record && planned->record_changed) {
        if (auto written = atomic_json(stored->path, *planned->record); !written) {
            return std::unexpected(written.error());
        }
    }
    if (planned->outcome.kind == "synced") {
        // None of these changes the answer: each is tried again after a later synced run.
        if (can_pull) {
            // The plan verified every scanned node with this session, and made the one appended since.
            (void)cleanup::run(app, *folder, *nodes, session_id, Given::Verified);
        }
        (void)organize(*folder);
        auto auth =
            with_session(app.sessions, session_id, [](const Session& session) -> Result<presence::Auth> {
                return presence::credentials(session);
            });
        if (auth) {
            (void)presence::publish(app, *folder, *auth);
            (void)presence::cleanup_stale(app, *folder, *auth);
        }
    }
    return planned->outcome.to_value();
}

} // namespace

Result<Json> drive_sync(App& app, std::string session_id, bool can_pull, std::optional<std::string> choice) {
    return await_blocking(app.runtime, messages::kDriveSyncFailed, [&]() -> Result<Json> {
        // A sync behind another long operation waits for it, however long; nothing is refused for being
        // busy.
        return under_storage_lock(app.drive_access, messages::kWaitForUpdate, messages::kDriveSyncFailed,
                                  [&] { return sync_work(app, session_id, can_pull, choice); });
    });
}

} // namespace vesmar_app::drive
