#include "app/src/credentials.h"

#include "app/src/messages.h"
#include "app/src/sessions.h"
#include "vesmar-core/src/crypto.h"

namespace vesmar_app::credentials {

void Changes::clear() {
    std::optional<Pending> dropped;
    {
        auto guard = pending.lock();
        dropped.swap(*guard);
    }
    // `dropped` wipes both sessions' keys here, after the mutex is released.
}

vesmar_core::Status cancel_credentials(Sessions& sessions, std::string_view ticket) {
    std::optional<Pending> dropped;
    auto guard = sessions.pending.pending.lock();
    if (guard.poisoned()) {
        return vesmar_core::fail(messages::kChangeUnavailable);
    }
    if (*guard && (*guard)->ticket.size() == ticket.size() &&
        vesmar_core::crypto::equal_constant_time(vesmar_core::crypto::as_bytes((*guard)->ticket),
                                                 vesmar_core::crypto::as_bytes(ticket))) {
        dropped.swap(*guard);
    }
    return {};
}

// Credential changes are not offered yet: without a prepared change there is nothing to commit.
vesmar_core::Result<vesmar_core::Json> prepare_credentials(App&, PrepareRequest) {
    return vesmar_core::fail(messages::kPrepareCredentialsFailed);
}

vesmar_core::Result<vesmar_core::Json> commit_credentials(App&, std::string, vesmar_core::SecretText) {
    return vesmar_core::fail(messages::kCommitCredentialsFailed);
}

} // namespace vesmar_app::credentials
