#pragma once
// Stand-ins for the two desktop facilities whose Linux forms arrive with the clipboard and desktop-lock
// work: until then a copy of a secret is refused rather than left on the clipboard uncleared, and the
// desktop session counts as "not locked", the answer for a desktop that cannot be asked.

#include "app/src/messages.h"
#include "app/src/platform/clipboard.h"
#include "app/src/platform/session_lock.h"

namespace vesmar_app::shell {

class UnavailableClipboard final : public platform::Clipboard {
public:
    vesmar_core::Result<std::uint64_t> write_secret(const vesmar_core::SecretText&) override {
        return vesmar_core::fail(messages::kClipboardBusy);
    }
    vesmar_core::Result<bool> clear_if_unchanged(std::uint64_t) override { return false; }
};

class UnansweredSessionLock final : public platform::SessionLock {
public:
    bool session_locked() override { return false; }
};

} // namespace vesmar_app::shell
