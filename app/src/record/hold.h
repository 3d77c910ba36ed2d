#pragma once
// Holding the vault record while it is loaded and rewritten: the storage lock that orders the host's
// own record operations one after another, and the record lock `vault.lock` that orders every writer
// of vault.json across processes. Taken in that order; released in reverse.

#include "app/src/platform/record_lock.h"
#include "app/src/record/record_home.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/messages/message.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesmar_app {

// The storage lock guards no data of its own: what it protects is the vault record and the files
// beside it, which only its holder rewrites.
struct StorageWork {};
using StorageLock = Poisonable<StorageWork>;

// Waits for the storage lock; nothing when an earlier holder ended abnormally, and the caller then
// answers its own text without doing anything.
std::optional<StorageLock::Guard> take_storage_lock(StorageLock& lock);

// Takes the record lock beside `record_path`, waiting while another writer holds it. Each caller
// names its own texts for a lock file that cannot be opened and a lock that cannot be taken.
vesmar_core::Result<platform::LockFile> take_record_lock(platform::FileSystem& files,
                                                         const std::filesystem::path& record_path,
                                                         std::string_view unavailable,
                                                         std::string_view in_use);

// The record lock, taken by the folder, restore and credential operations before they load and rewrite
// vault.json; the open file releases it when it is dropped.
vesmar_core::Result<platform::LockFile> local_lock(const RecordHome& home);

// Both locks of an operation that rewrites the vault record, in their order; released in reverse.
struct RecordHold {
    StorageLock::Guard storage;
    platform::LockFile record_lock;
};
// `poisoned` is the operation's own answer to a poisoned storage lock.
vesmar_core::Result<RecordHold> hold_record(StorageLock& storage_lock, const RecordHome& home,
                                            std::string_view poisoned);

} // namespace vesmar_app
