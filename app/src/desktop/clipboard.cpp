#include "app/src/desktop/clipboard.h"

#include "app/src/messages/messages.h"
#include "app/src/sessions/sessions.h"

#include <future>

namespace vesmar_app::clipboard {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

// A poisoned lease is still read by the tick, the clear job and the exit. Its fields are plain values,
// replaced in one step only after the write succeeded, so an abnormal end inside the lock cannot leave
// a half-made lease; ignoring it instead would leave the secret on the clipboard for good. Only a new
// copy is refused.

namespace {

bool lease_due(const std::optional<Lease>& lease, std::uint64_t owner, const Clock& clock) {
    return due_owner(lease, owner, clock.monotonic(), clock.wall()).has_value();
}

void clear_job(const Parts& parts, std::uint64_t owner) {
    {
        auto guard = parts.state.lease.lock();
        std::optional<Lease>& lease = *guard;
        if (lease_due(lease, owner, parts.clock)) {
            // Emptied or already taken over by another copy: either way the lease has done its work. A
            // busy clipboard keeps it for the next tick.
            if (parts.clipboard.clear_if_unchanged(lease->sequence)) {
                lease.reset();
            }
        }
    }
    parts.state.clear_pending.store(false);
}

} // namespace

Result<Json> copy_sensitive(const Parts& parts, std::string session_id, vesmar_core::SecretText value) {
    if (value.empty() || value.size() > kMaxValueBytes || value.view().find('\0') != std::string_view::npos) {
        return fail(messages::kCannotCopyField);
    }
    std::promise<Result<Json>> reply;
    auto answer = reply.get_future();
    const bool posted = parts.main_thread.post(
        [parts, id = std::move(session_id), secret = std::move(value), reply = std::move(reply)]() mutable {
            // Nothing may escape into the event loop; a job that ends without an answer breaks the
            // promise, and the command answers that the copy was broken off.
            try {
                reply.set_value(write_authorized(parts, id, secret));
            } catch (...) {
            }
        });
    if (!posted) {
        return fail(messages::kClipboardUnavailable);
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(messages::kCopyAborted);
    }
}

Result<Json> write_authorized(const Parts& parts, std::string_view session_id,
                              const vesmar_core::SecretText& value) {
    return with_session(parts.sessions, session_id, [&](const vesmar_core::Session&) -> Result<Json> {
        auto guard = parts.state.lease.lock();
        if (guard.poisoned()) {
            return fail(messages::kClipboardUnavailable);
        }
        auto sequence = parts.clipboard.write_secret(value);
        if (!sequence) {
            return fail(messages::kClipboardBusy);
        }
        *guard = Lease{parts.state.next_owner.fetch_add(1), *sequence, parts.clock.wall(),
                       parts.clock.monotonic()};
        Json reply = Json::object();
        reply["expiresInSeconds"] = kClearAfter.count();
        return reply;
    });
}

std::optional<std::uint64_t> due_owner(const std::optional<Lease>& lease, std::uint64_t owner,
                                       Clock::Monotonic now, Clock::Wall wall_now) {
    if (!lease || lease->owner != owner) {
        return std::nullopt;
    }
    // Either clock suffices: the monotonic one stands still while the computer sleeps, the wall clock
    // can be set. A clock that reads earlier than the copy counts as due, never as "not yet".
    const bool monotonic_due = now < lease->copied_instant || now - lease->copied_instant >= kClearAfter;
    const bool wall_due = wall_now < lease->copied_at || wall_now - lease->copied_at >= kClearAfter;
    if (monotonic_due || wall_due) {
        return lease->sequence;
    }
    return std::nullopt;
}

void tick(const Parts& parts) {
    std::optional<std::uint64_t> owner;
    {
        auto guard = parts.state.lease.lock();
        const std::optional<Lease>& lease = *guard;
        if (lease && lease_due(lease, lease->owner, parts.clock)) {
            owner = lease->owner;
        }
    }
    if (!owner || parts.state.clear_pending.exchange(true)) {
        return;
    }
    if (!parts.main_thread.post([parts, owner = *owner] { clear_job(parts, owner); })) {
        parts.state.clear_pending.store(false);
    }
}

void shutdown(const Parts& parts) {
    std::optional<Lease> lease;
    {
        auto guard = parts.state.lease.lock();
        lease.swap(*guard);
    }
    if (lease) {
        (void)parts.clipboard.clear_if_unchanged(lease->sequence);
    }
}

} // namespace vesmar_app::clipboard
