/*
 * Puts a secret on the clipboard for a session and takes it off again once its time is up.
 * copy_sensitive checks the value, posts write_authorized to the main thread and waits for its
 * answer; the write leaves a Lease with the clipboard's sequence number and both clock readings.
 * tick looks for a lease that is due and posts clear_job, while shutdown clears without regard to
 * the time limit. The lease sits behind a poisonable mutex, and clear_pending keeps tick from
 * queueing a second job.
 */
#include "app/src/clipboard.h"

#include "app/src/app.h"
#include "app/src/messages.h"
#include "app/src/sessions.h"

#include <future>

namespace vesmar_app::clipboard {

using vesmar_core::fail;
using vesmar_core::Json;
using vesmar_core::Result;

namespace {

// The lease is judged again here, because another copy may have replaced it since tick posted the
// job; its new owner number then makes due_owner return nothing. If the clipboard reports no
// clearing, the lease stays for a later tick.
void clear_job(App& app, std::uint64_t owner) {
    {
        auto guard = app.clipboard_state.lease.lock();
        if (!guard.poisoned() &&
            due_owner(*guard, owner, app.platform.clock.monotonic(), app.platform.clock.wall())) {
            if (app.platform.clipboard.clear_if_unchanged((*guard)->sequence)) {
                guard->reset();
            }
        }
    }
    app.clipboard_state.clear_pending.store(false);
}

} // namespace

Result<Json> copy_sensitive(App& app, std::string session_id, vesmar_core::SecretText value) {
    if (value.empty() || value.size() > kMaxValueBytes || value.view().find('\0') != std::string_view::npos) {
        return fail(messages::kCannotCopyField);
    }
    std::promise<Result<Json>> reply;
    auto answer = reply.get_future();
    const bool posted = app.platform.main_thread.post(
        [&app, id = std::move(session_id), secret = std::move(value), reply = std::move(reply)]() mutable {
            reply.set_value(write_authorized(app, id, secret));
        });
    if (!posted) {
        return fail(messages::kClipboardUnavailable);
    }
    // A posted closure that is destroyed without running takes its promise with it, and get() then
    // throws instead of waiting forever.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(messages::kCopyAborted);
    }
}

Result<Json> write_authorized(App& app, std::string_view session_id, const vesmar_core::SecretText& value) {
    return with_session(app.sessions, session_id, [&](const vesmar_core::Session&) -> Result<Json> {
        auto guard = app.clipboard_state.lease.lock();
        if (guard.poisoned()) {
            return fail(messages::kClipboardUnavailable);
        }
        auto sequence = app.platform.clipboard.write_secret(value);
        if (!sequence) {
            return std::unexpected(sequence.error());
        }
        *guard = Lease{app.clipboard_state.next_owner.fetch_add(1), *sequence, app.platform.clock.wall(),
                       app.platform.clock.monotonic()};
        Json reply = Json::object();
        reply["expiresInSeconds"] = kClearAfter.count();
        return reply;
    });
}

// The result is the clipboard sequence, not the owner. Asked about owner 2 while the lease belongs
// to owner 3, it returns nothing. One due clock is enough, and a clock that reads earlier than at
// the copy counts as due.
std::optional<std::uint64_t> due_owner(const std::optional<Lease>& lease, std::uint64_t owner,
                                       Clock::Monotonic now, Clock::Wall wall_now) {
    if (!lease || lease->owner != owner) {
        return std::nullopt;
    }
    const bool monotonic_due = now < lease->copied_instant || now - lease->copied_instant >= kClearAfter;
    const bool wall_due = wall_now < lease->copied_at || wall_now - lease->copied_at >= kClearAfter;
    if (monotonic_due || wall_due) {
        return lease->sequence;
    }
    return std::nullopt;
}

void tick(App& app) {
    std::optional<std::uint64_t> owner;
    {
        auto guard = app.clipboard_state.lease.lock();
        if (guard.poisoned() || !*guard) {
            return;
        }
        if (due_owner(*guard, (*guard)->owner, app.platform.clock.monotonic(), app.platform.clock.wall())) {
            owner = (*guard)->owner;
        }
    }
    // The flag is raised only once a lease is due, and a failed post lowers it again; left raised,
    // it would stop later ticks from posting.
    if (!owner || app.clipboard_state.clear_pending.exchange(true)) {
        return;
    }
    if (!app.platform.main_thread.post([&app, owner = *owner] { clear_job(app, owner); })) {
        app.clipboard_state.clear_pending.store(false);
    }
}

void shutdown(App& app) {
    std::optional<Lease> lease;
    {
        auto guard = app.clipboard_state.lease.lock();
        if (guard.poisoned()) {
            return;
        }
        lease.swap(*guard);
    }
    if (lease) {
        (void)app.platform.clipboard.clear_if_unchanged(lease->sequence);
    }
}

} // namespace vesmar_app::clipboard
