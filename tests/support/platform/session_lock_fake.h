/*
 * Reports whatever lock state was last set, starting unlocked; the atomic flag lets different
 * threads set and read it.
 */
#pragma once

#include "app/src/platform/session_lock.h"

#include <atomic>

namespace vesmar_app::platform {

class FakeSessionLock final : public SessionLock {
public:
    bool session_locked() override { return locked_.load(); }
    void set_locked(bool locked) { locked_.store(locked); }

private:
    std::atomic<bool> locked_{false};
};

} // namespace vesmar_app::platform
