#include "app/src/record/hold.h"

#include "app/src/messages/messages.h"
#include "app/src/record/record.h"

namespace vesmar_app {

using vesmar_core::fail;
using vesmar_core::Result;

std::optional<StorageLock::Guard> take_storage_lock(StorageLock& lock) {
    auto guard = lock.lock();
    if (guard.poisoned()) {
        return std::nullopt;
    }
    return guard;
}

Result<platform::LockFile> take_record_lock(platform::FileSystem& files,
                                            const std::filesystem::path& record_path,
                                            std::string_view unavailable, std::string_view in_use) {
    auto file = platform::LockFile::open(files, lock_path(record_path));
    if (!file) {
        return fail(unavailable);
    }
    if (!file->lock()) {
        return fail(in_use);
    }
    return std::move(*file);
}

Result<platform::LockFile> local_lock(const RecordHome& home) {
    auto path = private_record_path(home);
    if (!path) {
        return std::unexpected(path.error());
    }
    return take_record_lock(home.files, *path, messages::kLocalStorageUnavailable,
                            messages::kLocalStorageInUse);
}

Result<RecordHold> hold_record(StorageLock& storage_lock, const RecordHome& home, std::string_view poisoned) {
    auto storage = take_storage_lock(storage_lock);
    if (!storage) {
        return fail(poisoned);
    }
    auto record_lock = local_lock(home);
    if (!record_lock) {
        return std::unexpected(record_lock.error());
    }
    return RecordHold{.storage = std::move(*storage), .record_lock = std::move(*record_lock)};
}

} // namespace vesmar_app
