// The commands that connect a folder, drop the connection, show what a folder holds and tell whether
// one is connected. None of them takes a session: they work before a vault is unlocked as well.

#include "app/src/drive/drive.h"
#include "app/src/drive/folder_record.h"
#include "app/src/drive/heads.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/drive/utf8.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"
#include "app/src/record/hold.h"
#include "app/src/record/record.h"
#include "app/src/runtime/runtime.h"
#include "app/src/transfers/picking.h"

#include <system_error>

namespace vesmar_app::drive {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

// What connecting and disconnecting both change in the record's `meta`: synchronisation switched off
// and the last synchronised state dropped. A null `meta` counts as empty; anything but an object cannot
// take the folder's keys.
Status switch_off(Record& stored) {
    Json& meta = stored.meta;
    if (meta.is_null()) {
        meta = Json::object();
    }
    if (!meta.is_object()) {
        return fail(texts::kInvalidLocalSettings);
    }
    meta["enabled"] = false;
    meta.erase("drive");
    return {};
}

Result<Json> choose_work(const Parts& parts) {
    // Released after the record lock and before the storage lock: declared between them.
    const transfers::Picking picking(parts.open_dialogs);
    const auto chosen = parts.dialogs.ask(platform::DialogRequest{
        .kind = platform::DialogRequest::Kind::PickFolder,
        .title = std::string(texts::kPickFolderTitle),
        .default_name = {},
        .filters = {},
    });
    if (!chosen) {
        Json cancelled = Json::object();
        cancelled["cancelled"] = true;
        return cancelled;
    }
    const Folder folder = connect_folder(sync_folder_of(parts.home.files, *chosen));
    if (auto nodes = scan(parts.home.files, folder); !nodes) {
        return std::unexpected(nodes.error());
    }
    // The folder record is written under the record lock, before the vault record that refers to it;
    // when it cannot be written, the vault record is left as it was.
    auto written = change_record(parts.home, [&](Record& stored) -> Status {
        if (auto off = switch_off(stored); !off) {
            return off;
        }
        stored.meta[kDrivePausedFlag] = false;
        // A path that is no valid text cannot be stored in the folder record.
        if (utf8::repaired(*folder.path) != *folder.path) {
            return fail(messages::kSaveFailed);
        }
        auto config = config_path(parts.home);
        if (!config) {
            return std::unexpected(config.error());
        }
        return atomic_json(parts.home.files, *config, folder);
    });
    if (!written) {
        return std::unexpected(written.error());
    }
    Json connected = Json::object();
    connected["configured"] = true;
    connected["label"] = folder.label;
    return connected;
}

Result<Json> disconnect_work(const Parts& parts) {
    // The record lock is held until the folder record is gone, as it was taken before the vault record
    // was loaded.
    auto held = local_lock(parts.home);
    if (!held) {
        return std::unexpected(held.error());
    }
    if (auto written = held->change(switch_off); !written) {
        return std::unexpected(written.error());
    }
    std::error_code error;
    std::filesystem::remove(held->path().parent_path() / kFolderRecordFile, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail(texts::kNotDisconnected);
    }
    return Json(nullptr);
}

Result<Json> preview_work(const Parts& parts) {
    auto folder = connected_folder(parts.home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    auto nodes = scan(parts.home.files, *folder, parts.access.known_nodes);
    if (!nodes) {
        return std::unexpected(nodes.error());
    }
    auto found = heads(**nodes);
    if (!found) {
        return std::unexpected(found.error());
    }
    Json listed = Json::array();
    for (const Node* head : *found) {
        Json version = Json::object();
        version["createdAt"] = head->body.created_at;
        version["device"] = head->body.device;
        version["envelope"] = head->body.envelope.to_value();
        version["id"] = head->body.id.text();
        listed.push_back(std::move(version));
    }
    Json reply = Json::object();
    reply["versions"] = std::move(listed);
    return reply;
}

} // namespace

Result<Json> drive_status(const RecordHome& home) {
    auto stored = load_private_record(home);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    Json status = Json::object();
    if (stored->record.meta_flag(kDrivePausedFlag)) {
        status["configured"] = false;
        status["label"] = messages::kDrivePaused;
        status["paused"] = true;
        return status;
    }
    auto folder = read_folder(home);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    status["configured"] = folder->has_value();
    if (*folder) {
        status["label"] = (*folder)->label;
    }
    return status;
}

Result<Json> drive_preview(const Parts& parts) {
    return await_blocking(parts.runtime, messages::kDrivePreviewFailed, [&] {
        return under_storage_lock(parts.access, messages::kWaitForUpdate, messages::kDrivePreviewFailed,
                                  [&] { return preview_work(parts); });
    });
}

Result<Json> choose_drive_folder(const Parts& parts) {
    return await_blocking(parts.runtime, messages::kDriveConnectFailed, [&] {
        return under_storage_lock(parts.access, texts::kFolderOperationRunning, messages::kDriveConnectFailed,
                                  [&] { return choose_work(parts); });
    });
}

Result<Json> disconnect_drive_folder(const Parts& parts) {
    return await_blocking(parts.runtime, messages::kDriveDisconnectFailed, [&] {
        return under_storage_lock(parts.access, messages::kWaitForUpdate, messages::kDriveDisconnectFailed,
                                  [&] { return disconnect_work(parts); });
    });
}

} // namespace vesmar_app::drive
