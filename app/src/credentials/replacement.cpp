/*
 * Assembles the complete record that a commit puts in place of the stored one, and leaves both the
 * pending change and the stored record unmodified.
 */
#include "app/src/credentials/replacement.h"

#include "app/src/credentials/archives.h"
#include "app/src/messages/messages.h"

namespace vesmar_app::credentials {

vesmar_core::Result<Record> replacement_record(const Pending& pending, const Record& stored,
                                               const Clock& clock) {
    if (!stored.envelope) {
        return vesmar_core::fail(messages::kVaultEmpty);
    }
    // The opened content is not used: this only proves that the base session still fits the stored
    // envelope before its reserve copies are carried over.
    if (auto opened = pending.base.open(*stored.envelope); !opened) {
        return std::unexpected(opened.error());
    }
    const auto& rotation = pending.rotation;
    auto archives = carry_archives(pending.base, rotation.session, rotation.envelope, stored.archives,
                                   *stored.envelope, clock);
    if (!archives) {
        return std::unexpected(archives.error());
    }
    // Built from an empty record, so a field not set here does not keep its stored value.
    Record next;
    next.envelope = rotation.envelope;
    // The folder's last synchronised state belongs to the retired key; nothing of it may carry over.
    next.meta = vesmar_core::Json::object();
    next.meta[kCredentialRotationFlag] = true;
    next.meta[kDrivePausedFlag] = true;
    next.meta["enabled"] = false;
    next.archives = std::move(*archives);
    return next;
}

} // namespace vesmar_app::credentials
