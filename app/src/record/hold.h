#pragma once
// Holding the vault record while it is loaded and rewritten: the storage lock that orders the host's
// own record operations one after another, and the record lock `vault.lock` that orders every writer
// of vault.json across processes. Taken in that order; released in reverse.
//
// `HeldRecord` is the one writer of vault.json: it exists only while the record lock is held, and its
// `write` is the one serialisation of the record, so that no writer can rewrite the file without the
// lock or in bytes of its own.

#include "app/src/platform/file_system.h"
#include "app/src/platform/record_lock.h"
#include "app/src/record/record.h"
#include "app/src/record/record_home.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/messages/message.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vesmar_app {

// The storage lock guards no data of its own: what it protects is the vault record and the files
// beside it, which only its holder rewrites.
struct StorageWork {};
using StorageLock = Poisonable<StorageWork>;

// Waits for the storage lock; nothing when an earlier holder ended abnormally, and the caller then
// answers its own text without doing anything.
std::optional<StorageLock::Guard> take_storage_lock(StorageLock& lock);

class HeldRecord {
public:
    // A caller's own texts for a lock file that cannot be opened and a lock that cannot be taken.
    struct LockTexts {
        std::string_view unavailable;
        std::string_view in_use;
    };

    // Locates vault.json and takes the record lock beside it, waiting while another writer holds it.
    // Nothing is read yet: some writers take locks of their own between the two.
    static vesmar_core::Result<HeldRecord> take(const RecordHome& home, LockTexts texts);

    const std::filesystem::path& path() const { return path_; }

    // The record as it is stored now.
    vesmar_core::Result<Record> load() const;

    // Puts `record` in place of vault.json: compact JSON in the record's member order, the envelope's
    // `data` (nearly the whole file) written from where it stands rather than copied into one text.
    vesmar_core::Status write(const Record& record) const;

    // Loads the stored record, lets `change` change it and writes it back. `change` answers whether it
    // changed anything (a Result of bool, nothing is written when false) or only its success (a
    // Status); a failure is the answer and nothing is written.
    template <class Change> vesmar_core::Status change(Change&& change) const {
        auto record = load();
        if (!record) {
            return std::unexpected(std::move(record.error()));
        }
        auto changed = change(*record);
        if (!changed) {
            return std::unexpected(std::move(changed.error()));
        }
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(changed)>, vesmar_core::Result<bool>>) {
            if (!*changed) {
                return {};
            }
        }
        return write(*record);
    }

private:
    HeldRecord(platform::FileSystem& files, std::filesystem::path path, platform::LockFile lock)
        : files_(&files), path_(std::move(path)), lock_(std::move(lock)) {}

    platform::FileSystem* files_;
    std::filesystem::path path_;
    platform::LockFile lock_;
};

// The record lock as the folder, restore, export and credential operations take it, with their texts.
vesmar_core::Result<HeldRecord> local_lock(const RecordHome& home);

// Takes the record lock with `local_lock`, then loads, changes and writes the record as
// `HeldRecord::change` does.
template <class Change> vesmar_core::Status change_record(const RecordHome& home, Change&& change) {
    auto held = local_lock(home);
    if (!held) {
        return std::unexpected(std::move(held.error()));
    }
    return held->change(std::forward<Change>(change));
}

// Both locks of an operation that rewrites the vault record, in their order; released in reverse.
struct RecordHold {
    StorageLock::Guard storage;
    HeldRecord record;
};
// `poisoned` is the operation's own answer to a poisoned storage lock.
vesmar_core::Result<RecordHold> hold_record(StorageLock& storage_lock, const RecordHome& home,
                                            std::string_view poisoned);

} // namespace vesmar_app
