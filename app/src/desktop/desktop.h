#pragma once
// The desktop lock policy: the vault locks 60 seconds after the window lost focus, at once after the
// computer slept, and while the desktop session is locked.

#include "app/src/runtime/poisonable.h"
#include "vesmar-core/src/formats/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesmar_app {
class App;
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

void blurred(App& app);
void focused(App& app);
void tick(App& app);
vesmar_core::Json desktop_resume(App& app, const std::optional<std::string>& session_id);

} // namespace vesmar_app::desktop
