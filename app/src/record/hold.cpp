/*
 * Takes the locks under which the vault record is rewritten and, while they are held, loads and
 * writes it. `hold_record` takes the storage lock and then the record lock through `local_lock`;
 * each failure is answered with a text for the user.
 */
#include "app/src/record/hold.h"

#include "app/src/messages/messages.h"
#include "app/src/record/atomic_json.h"

namespace vesmar_app {

using vesmar_core::fail;
using vesmar_core::Result;
using vesmar_core::Status;

std::optional<StorageLock::Guard> take_storage_lock(StorageLock& lock) {
    auto guard = lock.lock();
    if (guard.poisoned()) {
        return std::nullopt;
    }
    return guard;
}

Result<HeldRecord> HeldRecord::take(const RecordHome& home, LockTexts texts) {
    auto path = private_record_path(home);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto file = platform::LockFile::open(home.files, lock_path(*path));
    if (!file) {
        return fail(texts.unavailable);
    }
    // The lock belongs to the open file, so it stays held when `file` is moved into the
    // `HeldRecord` below.
    if (!file->lock()) {
        return fail(texts.in_use);
    }
    return HeldRecord(home.files, std::move(*path), std::move(*file));
}

Result<Record> HeldRecord::load() const {
    return vesmar_app::load(*files_, path_);
}

Status HeldRecord::write(const Record& record) const {
    auto pieces = record.compact_pieces();
    if (!pieces) {
        return fail(messages::kSaveFailed);
    }
    // Head, data and tail form one JSON text only in this order; the views into `pieces` last
    // until the call returns.
    return atomic_json_pieces(*files_, path_,
                              {std::string_view(pieces->head.data(), pieces->head.size()), pieces->data,
                               std::string_view(pieces->tail.data(), pieces->tail.size())});
}

Result<HeldRecord> local_lock(const RecordHome& home) {
    return HeldRecord::take(
        home, {.unavailable = messages::kLocalStorageUnavailable, .in_use = messages::kLocalStorageInUse});
}

Result<RecordHold> hold_record(StorageLock& storage_lock, const RecordHome& home, std::string_view poisoned) {
    auto storage = take_storage_lock(storage_lock);
    if (!storage) {
        return fail(poisoned);
    }
    // When this fails, the storage guard goes out of scope with the return, so neither lock stays
    // held.
    auto record = local_lock(home);
    if (!record) {
        return std::unexpected(record.error());
    }
    return RecordHold{.storage = std::move(*storage), .record = std::move(*record)};
}

} // namespace vesmar_app
