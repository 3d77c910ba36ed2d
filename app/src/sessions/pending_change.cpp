#include "app/src/sessions/pending_change.h"

namespace vesmar_app::credentials {

void Changes::clear() {
    std::optional<Pending> dropped;
    {
        auto guard = pending.lock();
        dropped.swap(*guard);
    }
    // `dropped` wipes both sessions' keys here, after the mutex is released.
}

} // namespace vesmar_app::credentials
