#pragma once
// The desktop lock policy: the vault locks 60 seconds after the window lost focus, at once after the
// computer slept, and while the desktop session is locked.

#include "app/src/platform/clock.h"
#include "app/src/platform/events.h"
#include "app/src/platform/session_lock.h"
#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class Sessions;
} // namespace vesmar_app

namespace vesmar_app::desktop {

inline constexpr std::string_view kBackgrounded = "vesmar-backgrounded";
inline constexpr std::string_view kBlurred = "vesmar-desktop-blurred";
inline constexpr std::string_view kFocused = "vesmar-desktop-focused";

inline constexpr std::uint64_t kGraceMs = 60'000;
inline constexpr std::uint64_t kSleepGapMs = 5'000;

struct PolicyState {
    // Wall-clock milliseconds since the Unix epoch.
    std::optional<std::uint64_t> grace_deadline_ms;
    std::optional<std::uint64_t> last_tick_ms;
};

struct DesktopPolicy {
    Poisonable<PolicyState> state;
};

// The parts of the host that the lock policy touches.
struct Parts {
    Sessions& sessions;
    DesktopPolicy& policy;
    const Clock& clock;
    platform::Events& events;
    platform::SessionLock& session_lock;
};

void blurred(const Parts& parts);
void focused(const Parts& parts);
void tick(const Parts& parts);
vesmar_core::Json desktop_resume(const Parts& parts, const std::optional<std::string>& session_id);

} // namespace vesmar_app::desktop
