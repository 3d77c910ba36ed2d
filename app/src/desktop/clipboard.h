#pragma once
// The sensitive clipboard: a secret copied for the page is cleared 60 seconds later, or at exit, but
// only while the clipboard still holds exactly that copy.

#include "app/src/platform/clipboard.h"
#include "app/src/platform/clock.h"
#include "app/src/platform/main_thread.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/crypto/secret.h"
#include "vesmar-core/src/formats/json.h"
#include "vesmar-core/src/messages/message.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::clipboard {

inline constexpr std::size_t kMaxValueBytes = 1'000'000;
inline constexpr std::chrono::seconds kClearAfter{60};

// One secret that the program placed on the clipboard.
struct Lease {
    std::uint64_t owner = 0;
    std::uint64_t sequence = 0; // the clipboard's change counter right after the write; never 0
    Clock::Wall copied_at;
    Clock::Monotonic copied_instant;
};

struct Clipboard {
    Poisonable<std::optional<Lease>> lease;
    std::atomic<std::uint64_t> next_owner{0};
    std::atomic<bool> clear_pending{false};
};

// The parts of the host that the sensitive clipboard touches. A job posted to the main thread keeps its
// own copy, since it may run after the call that posted it has returned.
struct Parts {
    Sessions& sessions;
    Clipboard& state;
    const Clock& clock;
    platform::Clipboard& clipboard;
    platform::MainThread& main_thread;
};

// The command, on a task: checks the value and has the main thread write it.
vesmar_core::Result<vesmar_core::Json> copy_sensitive(const Parts& parts, std::string session_id,
                                                      vesmar_core::SecretText value);
// The copy job on the main thread: checks the session and writes.
vesmar_core::Result<vesmar_core::Json> write_authorized(const Parts& parts, std::string_view session_id,
                                                        const vesmar_core::SecretText& value);
// The lease's sequence number when that lease (of `owner`) is due for clearing.
std::optional<std::uint64_t> due_owner(const std::optional<Lease>& lease, std::uint64_t owner,
                                       Clock::Monotonic now, Clock::Wall wall_now);
void tick(const Parts& parts);
void shutdown(const Parts& parts);

} // namespace vesmar_app::clipboard
