// The presence files in the folder: publishing this device's own, listing them all, removing stale ones.

#include "app/src/drive/drive.h"
#include "app/src/drive/node.h"
#include "app/src/drive/presence.h"
#include "app/src/drive/sync_folder.h"
#include "app/src/messages/drive.h"
#include "app/src/messages/messages.h"

namespace vesmar_app::drive::presence {

using platform::EntryKind;
using platform::FileError;
using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::Status;

namespace {

constexpr std::chrono::seconds kMemoFor{120};

} // namespace

Status publish(const Parts& parts, const Folder& folder, const Auth& auth) {
    const std::string key = folder.id + ":" + auth.vault_id;
    auto memo = parts.access.presence_memo.lock();
    if (memo.poisoned()) {
        return fail(texts::kPresenceBusy);
    }
    const Clock& clock = parts.clock;
    const auto seen = folder_time(clock);
    if (!seen) {
        return std::unexpected(seen.error());
    }
    if (*memo && (*memo)->first == key && clock.monotonic() - (*memo)->second < kMemoFor) {
        return {};
    }
    auto device = identity(parts);
    if (!device) {
        return std::unexpected(device.error());
    }
    // An identity kept in another of the UUID forms is used as it stands, as every edition does: its
    // report's name is one that listings pass over, but the device goes on syncing.
    const std::string name = file_name(*device);
    const Presence report = make(std::move(*device), auth, *seen);
    auto open = open_folder(parts.home.files, folder, true, texts::kChooseMapAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    // A link that leads nowhere is replaced like a missing file: the rename puts the report in its place.
    if (open->data->reaches(name)) {
        const auto target = open->data->examine(name);
        if (!target || target->kind != EntryKind::Regular) {
            return fail(texts::kInvalidDeviceFile);
        }
    }
    open->data->remove_stale_temporaries();
    if (!open->data->replace(name, report.compact())) {
        return fail(messages::kSaveFailed);
    }
    *memo = std::pair(key, clock.monotonic());
    return {};
}

Result<std::vector<File>> files(platform::FileSystem& system, const Folder& folder) {
    auto open = open_folder(system, folder, false, texts::kChooseMapAgain);
    if (!open) {
        return std::unexpected(open.error());
    }
    std::vector<File> found;
    for (const platform::Directory* dir : open->to_read()) {
        auto names = dir->list();
        if (!names) {
            return fail(texts::kDeviceFolderUnavailable);
        }
        for (auto& name : *names) {
            if (!valid_name(name)) {
                continue;
            }
            if (found.size() >= kMaxPresenceFiles) {
                return fail(texts::kTooManyDeviceFiles);
            }
            // Another device's clean-up or organising may have taken a listed report away meanwhile: it
            // is passed over as if it had not been listed.
            const auto entry = dir->examine(name);
            if (!entry && entry.error() == FileError::Missing) {
                continue;
            }
            if (!entry || entry->kind != EntryKind::Regular ||
                static_cast<std::size_t>(entry->size) > kMaxPresenceBytes) {
                return fail(texts::kInvalidDeviceFile);
            }
            // A report that grew past the bound since it was examined is cut one byte past it, so that
            // reading it refuses that report alone.
            auto read = dir->read_start(name, kMaxPresenceBytes);
            if (!read) {
                switch (read.error()) {
                case FileError::Missing:
                    continue;
                case FileError::Failed:
                    return fail(texts::kDeviceFileUnavailable);
                case FileError::Incomplete:
                    return fail(texts::kDeviceFileUnreadable);
                default:
                    break;
                }
                return fail(texts::kInvalidDeviceFile);
            }
            const auto unchanged = dir->unchanged_for(read->stamp());
            found.push_back(
                File{.name = std::move(name), .bytes = std::move(read->bytes), .unchanged = unchanged});
        }
    }
    return found;
}

Status cleanup_stale(const Parts& parts, const Folder& folder, const Auth& auth) {
    auto own = identity(parts);
    if (!own) {
        return std::unexpected(own.error());
    }
    auto listed = files(parts.home.files, folder);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    const std::uint64_t now = wall_ms(parts.clock);
    for (const auto& file : *listed) {
        auto body = parse(file.name, file.bytes, auth, now);
        // A clock before 1970 reads as 0: no report can be judged old then.
        if (!body || body->id == *own || now == 0) {
            continue;
        }
        // Old by this device's clock, and its file unchanged in the folder for as long: a device whose
        // clock runs weeks ahead sees the report of a device that still syncs rewritten all along.
        const std::uint64_t age = now > body->last_seen ? now - body->last_seen : 0;
        if (age > kStaleAfterMs && file.unchanged > std::chrono::milliseconds(kStaleAfterMs)) {
            if (auto removed = cleanup::remove_exact(parts.home.files, folder, file.name, file.bytes);
                !removed) {
                return removed;
            }
        }
    }
    return {};
}

} // namespace vesmar_app::drive::presence
