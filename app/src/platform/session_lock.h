#pragma once
// Whether the user's desktop session is locked (the screen locker is up).

namespace vesmar_app::platform {

class SessionLock {
public:
    virtual ~SessionLock() = default;
    // False when the platform cannot tell: an unanswered query never locks the vault by itself.
    virtual bool session_locked() = 0;
};

} // namespace vesmar_app::platform
