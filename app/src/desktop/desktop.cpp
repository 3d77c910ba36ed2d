/*
 * Losing focus sets a deadline in the shared policy state. Gaining focus, a tick or a resume
 * checks it and, once it has passed, clears the sessions and announces that. The state's guard
 * lives in a helper or an inner block, so it is gone before sessions are cleared or events go out.
 * A poisoned state leads to locking wherever the deadline is checked.
 */
#include "app/src/desktop/desktop.h"

#include "app/src/sessions/sessions.h"

#include <limits>

namespace vesmar_app::desktop {
namespace {

// Runs only after the policy's mutex was released.
void lock_vault(Sessions& sessions, platform::Events& events) {
    clear_sessions(sessions);
    events.emit(kBackgrounded);
}

// Empties the deadline and tells whether the grace period is over; a poisoned policy counts as over.
bool take_expired_deadline(const Parts& parts) {
    const std::uint64_t now = wall_ms(parts.clock);
    auto guard = parts.policy.state.lock();
    if (guard.poisoned()) {
        return true;
    }
    const bool over = guard->grace_deadline_ms && now >= *guard->grace_deadline_ms;
    // The deadline is dropped even when it has not passed, so coming back in time cancels it.
    // Blurred at 100'000 it stands at 160'000: focus at 159'999 yields false, at 160'000 true, and
    // both leave it empty.
    guard->grace_deadline_ms.reset();
    return over;
}

} // namespace

void blurred(const Parts& parts) {
    const std::uint64_t now = wall_ms(parts.clock);
    {
        auto guard = parts.policy.state.lock();
        // A second blur without a focus in between keeps the first deadline; otherwise repeated
        // blurs would put the lock off.
        if (!guard.poisoned() && !guard->grace_deadline_ms) {
            // Saturates near the top of the range, since a wrapped sum would be a small number and
            // count as already over.
            guard->grace_deadline_ms = now > std::numeric_limits<std::uint64_t>::max() - kGraceMs
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : now + kGraceMs;
        }
    }
    parts.events.emit(kBlurred);
}

void focused(const Parts& parts) {
    if (take_expired_deadline(parts)) {
        lock_vault(parts.sessions, parts.events);
    }
    parts.events.emit(kFocused);
}

void tick(const Parts& parts) {
    const std::uint64_t now = wall_ms(parts.clock);
    bool lock = false;
    {
        auto guard = parts.policy.state.lock();
        if (guard.poisoned()) {
            lock = true;
        } else {
            // The middle test keeps the unsigned subtraction from wrapping when the wall clock was
            // set back. A gap of exactly 5'000 ms is no sleep, 5'001 is; the first tick has
            // nothing to compare with.
            const bool slept =
                guard->last_tick_ms && now > *guard->last_tick_ms && now - *guard->last_tick_ms > kSleepGapMs;
            guard->last_tick_ms = now;
            const bool over = guard->grace_deadline_ms && now >= *guard->grace_deadline_ms;
            if (slept || over) {
                guard->grace_deadline_ms.reset();
                lock = true;
            }
        }
    }
    // Asked only when nothing above has decided to lock, and outside the guard.
    if (!lock) {
        lock = parts.session_lock.session_locked();
    }
    if (lock) {
        lock_vault(parts.sessions, parts.events);
    }
}

vesmar_core::Json desktop_resume(const Parts& parts, const std::optional<std::string>& session_id) {
    if (take_expired_deadline(parts)) {
        lock_vault(parts.sessions, parts.events);
    }
    bool unlocked = false;
    if (session_id) {
        // The callback does nothing, as only the success of with_session counts. It comes after
        // the possible lock, so the reply reflects that lock.
        unlocked =
            with_session(parts.sessions, *session_id, [](const vesmar_core::Session&) -> vesmar_core::Status {
                return {};
            }).has_value();
    }
    vesmar_core::Json reply = vesmar_core::Json::object();
    // The same span as kGraceMs, written out in seconds; a change to one needs the other changed
    // too.
    reply["graceSeconds"] = 60;
    reply["unlocked"] = unlocked;
    return reply;
}

} // namespace vesmar_app::desktop
