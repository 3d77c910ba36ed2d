#pragma once
// Whether the desktop session is locked, asked of logind over D-Bus and, where logind does not answer,
// of the desktop's screen saver. Only the housekeeping tick asks, once a second, so every call is
// bounded by a short time-out: a bus that hangs must not stretch the tick into a false sleep gap.

#include "app/src/platform/session_lock.h"

#include <mutex>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace vesmar_app::platform {

// The buses to ask. None means the desktop's own system and session bus; a test hands in the
// addresses of private buses on which only its stand-in service answers.
struct BusAddresses {
    std::optional<std::string> system;
    std::optional<std::string> session;
};

class DbusSessionLock final : public SessionLock {
public:
    explicit DbusSessionLock(BusAddresses addresses = {});
    ~DbusSessionLock() override;
    DbusSessionLock(const DbusSessionLock&) = delete;
    DbusSessionLock& operator=(const DbusSessionLock&) = delete;

    // logind's LockedHint of this session; else the screen saver's GetActive; else not locked.
    bool session_locked() override;

private:
    struct Bus {
        std::optional<std::string> address;
        bool system = false;
        GDBusConnection* connection = nullptr;
    };

    static GDBusConnection* connect(Bus& bus);
    std::optional<bool> logind_locked_hint();
    std::optional<bool> screen_saver_active();

    std::mutex mutex_;
    Bus system_;
    Bus session_;
};

} // namespace vesmar_app::platform
