/*
 * Empties the shared slot of the pending change, either for a caller that names its ticket or once
 * its lifetime is over.
 */
#include "app/src/credentials/credentials.h"

#include "app/src/credentials/check.h"
#include "app/src/messages/messages.h"
#include "app/src/sessions/sessions.h"

namespace vesmar_app::credentials {

vesmar_core::Status cancel_credentials(Sessions& sessions, std::string_view ticket) {
    // Declared before the guard, so that the keys swapped into it are destroyed only after the
    // mutex is released.
    std::optional<Pending> dropped;
    auto guard = sessions.pending.pending.lock();
    if (guard.poisoned()) {
        return vesmar_core::fail(messages::kChangeUnavailable);
    }
    if (*guard && same_text((*guard)->ticket, ticket)) {
        dropped.swap(*guard);
    }
    return {};
}

void drop_expired(Changes& changes, Clock::Monotonic now) {
    std::optional<Pending> dropped;
    auto guard = changes.pending.try_lock();
    if (!guard || guard->poisoned()) {
        return;
    }
    if (**guard && !fresh(***guard, now)) {
        dropped.swap(**guard);
    }
}

} // namespace vesmar_app::credentials
