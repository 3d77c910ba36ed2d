// The device list: the presence reports of the folder that verify under the open vault's key, one entry
// per device, this device first.

#include "app/src/drive/drive.h"
#include "app/src/drive/presence.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Session;
using vesmar_core::Status;

namespace {

struct Entry {
    bool current = false;
    presence::Body body{};
};

// Runs under the storage lock that drive_devices takes. A failure in any step ends the call with
// that step's error; only a report that does not parse is skipped and counted.
Result<Json> devices_work(const Parts& parts, const std::string& session_id) {
    auto folder = connected_folder(parts.home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // Read before the record and the session are used, so that a lock at any later point of the
    // run shows up in the still_unlocked check at the end.
    const std::uint64_t epoch = parts.sessions.lock_epoch.load();
    auto stored = load_private_record(parts.home);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    // The session must open the stored envelope before credentials are derived from it. They are
    // returned out of the callback, so the folder work below runs outside with_session.
    auto auth =
        with_session(parts.sessions, session_id, [&](const Session& session) -> Result<presence::Auth> {
            if (!stored->record.envelope) {
                return fail(messages::kOpenVaultFirst);
            }
            if (auto opened = session.open(*stored->record.envelope); !opened) {
                return std::unexpected(opened.error());
            }
            return presence::credentials(session);
        });
    if (!auth) {
        return std::unexpected(auth.error());
    }
    // Published before the files are listed, so that a report written by this call can already
    // appear in the answer.
    if (auto published = presence::publish(parts, *folder, *auth); !published) {
        return std::unexpected(published.error());
    }
    auto own = presence::identity(parts);
    if (!own) {
        return std::unexpected(own.error());
    }
    auto listed = presence::files(parts.home.files, *folder);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    const std::uint64_t now = wall_ms(parts.clock);
    std::uint64_t ignored = 0;
    std::map<std::string, Entry> by_id;
    for (const auto& file : *listed) {
        // Reports that fail to parse raise the ignored count; an older report of a device already
        // listed is dropped without being counted.
        auto body = presence::parse(file.name, file.bytes, *auth, now);
        if (!body) {
            ++ignored;
            continue;
        }
        // The newest report of a device wins, and on a tie the first one read stays: last-seen
        // values 500, 700, 700 leave the second file's entry.
        const auto it = by_id.find(body->id);
        if (it == by_id.end() || body->last_seen > it->second.body.last_seen) {
            // The key is copied before the body moves into the entry: a key read from the moved body
            // would be empty, and every device would land on one entry.
            std::string id = body->id;
            const bool current = id == *own;
            by_id.insert_or_assign(std::move(id), Entry{.current = current, .body = std::move(*body)});
        }
    }
    // Folder reading can take a while, so the session and epoch are tested once more before any
    // device details are returned.
    auto still = still_unlocked(parts.sessions, session_id, epoch);
    if (!still) {
        return std::unexpected(still.error());
    }
    // The pointers refer into by_id, which is not changed from here on.
    std::vector<const Entry*> entries;
    for (const auto& [id, entry] : by_id) {
        entries.push_back(&entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) {
        // False sorts before true, so the negated flag puts this device first; the others follow
        // by platform and then by id.
        return std::tuple(!a->current, a->body.platform, a->body.id) <
               std::tuple(!b->current, b->body.platform, b->body.id);
    });
    Json devices = Json::array();
    for (const Entry* entry : entries) {
        Json device = Json::object();
        device["current"] = entry->current;
        device["id"] = entry->body.id;
        device["lastSeen"] = entry->body.last_seen;
        device["name"] = entry->body.name;
        device["platform"] = entry->body.platform;
        devices.push_back(std::move(device));
    }
    Json reply = Json::object();
    reply["devices"] = std::move(devices);
    reply["ignored"] = ignored;
    return reply;
}

} // namespace

// The storage lock is taken inside the blocking work, so waiting for it happens there too.
Result<Json> drive_devices(const Parts& parts, std::string session_id) {
    return await_blocking(parts.runtime, messages::kDriveDevicesFailed, [&] {
        return under_storage_lock(parts.access, messages::kWaitForUpdate, messages::kDriveDevicesFailed,
                                  [&] { return devices_work(parts, session_id); });
    });
}

} // namespace vesmar_app::drive
