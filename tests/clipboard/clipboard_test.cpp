// The sensitive clipboard on the host's fakes: what the test host cannot show from outside (the exit,
// a main thread that refuses or drops the copy job) and the due rule at its edges.
#include "app/src/desktop/clipboard.h"
#include "app/src/dispatcher/hooks.h"
#include "app/src/messages/messages.h"
#include "tests/support/fake_app.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;
using vesmar_app::ManualClock;
using vesmar_app::clipboard::Lease;
using vesmar_test::FakeApp;

// Drives the sensitive clipboard on fakes, with each test playing the main thread and moving the
// clock by hand. A copy runs on a task of its own and waits for a job on host.main_thread; once
// that queue is run, the tests read host.clipboard to see whether the secret is still there.
// Clearing is reached through the housekeeping tick or the exit hook, both working from the lease
// in the app's clipboard state. The due rule itself is tested last without a host, by calling
// due_owner with a lease built by hand.
class SensitiveClipboard : public testing::Test {
protected:
    // The command on a task of its own; it waits for the main thread, which the test plays.
    std::future<vesmar_core::Result<vesmar_core::Json>> start_copy(std::string id, std::string value) {
        // The strings are moved into the task because it runs on after this call returns. It also
        // uses `this`, so the future must be finished before the fixture goes.
        return std::async(std::launch::async, [this, id = std::move(id), value = std::move(value)] {
            return vesmar_app::clipboard::copy_sensitive(host.app.clipboard_parts(), id,
                                                         vesmar_core::SecretText(value));
        });
    }

    vesmar_core::Result<vesmar_core::Json> copy(const std::string& id, const std::string& value) {
        auto answer = start_copy(id, value);
        // The job may be queued at any moment after the task starts, so the queue is run again on
        // each pass. A single run_all could come too early and leave get() waiting for good.
        while (answer.wait_for(1ms) != std::future_status::ready) {
            host.main_thread.run_all();
        }
        return answer.get();
    }

    // One housekeeping pass, then the jobs it queued for the main thread.
    void tick() {
        vesmar_app::housekeeping_tick(host.app);
        host.main_thread.run_all();
    }

    std::optional<std::string> clipboard_text() { return host.clipboard.content().text; }

    FakeApp host;
    // Declared after host because its initializer calls into it; members are built in the order of
    // declaration.
    std::string session = host.open_session();
};

TEST_F(SensitiveClipboard, ExitClearsTheSecretWhateverItsAge) {
    ASSERT_TRUE(copy(session, "hunter2-geheim"));
    host.clock.advance(10s);
    vesmar_app::exit_hook(host.app);
    EXPECT_EQ(clipboard_text(), std::nullopt);
    EXPECT_FALSE(host.app.clipboard_state.lease.lock()->has_value());
}

TEST_F(SensitiveClipboard, ExitLeavesTheUsersLaterCopyAlone) {
    ASSERT_TRUE(copy(session, "hunter2-geheim"));
    host.clipboard.user_copy("boodschappenlijst");
    vesmar_app::exit_hook(host.app);
    EXPECT_EQ(clipboard_text(), "boodschappenlijst");
}

TEST_F(SensitiveClipboard, APoisonedLeaseRefusesNewCopiesButStillClearsTheLastOne) {
    ASSERT_TRUE(copy(session, "hunter2-geheim"));
    // Kept so that the refused copy below is shown to have written nothing at all.
    const auto counter = host.clipboard.content().counter;
    vesmar_test::poison(host.app.clipboard_state.lease);

    EXPECT_EQ(copy(session, "tweede-geheim"), vesmar_core::fail(vesmar_app::messages::kClipboardUnavailable));
    EXPECT_EQ(host.clipboard.content().counter, counter);

    // With the 1 ms further down this makes exactly 60 s: the secret stays at 59.999 s and goes at
    // 60 s, poisoned lease or not.
    host.clock.advance(59'999ms);
    tick();
    EXPECT_EQ(clipboard_text(), "hunter2-geheim");
    host.clock.advance(1ms);
    tick();
    EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST_F(SensitiveClipboard, APoisonedLeaseIsStillClearedAtExit) {
    ASSERT_TRUE(copy(session, "hunter2-geheim"));
    vesmar_test::poison(host.app.clipboard_state.lease);
    vesmar_app::exit_hook(host.app);
    EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST_F(SensitiveClipboard, AMainThreadThatRefusesOrDropsTheJobLeavesTheClipboardAlone) {
    host.main_thread.set_refusing(true);
    EXPECT_EQ(copy(session, "hunter2-geheim"),
              vesmar_core::fail(vesmar_app::messages::kClipboardUnavailable));
    host.main_thread.set_refusing(false);

    // start_copy, not copy, because copy would run the job that has to be dropped here.
    auto answer = start_copy(session, "hunter2-geheim");
    // Dropping before the job is queued would drop nothing, and get() would then wait for a job
    // nobody runs.
    while (host.main_thread.queued() == 0) {
        std::this_thread::yield();
    }
    host.main_thread.drop_all();
    EXPECT_EQ(answer.get(), vesmar_core::fail(vesmar_app::messages::kCopyAborted));
    // Still zero after both attempts, so neither the refused nor the dropped job wrote anything.
    EXPECT_EQ(host.clipboard.content().counter, 0U);
}

TEST_F(SensitiveClipboard, OneClearJobAtATimeAndAStaleOneDoesNothing) {
    ASSERT_TRUE(copy(session, "eerste-geheim"));
    host.clock.advance(60s);
    // Called directly rather than through the fixture's tick(), which would run the queue; the
    // first clear job has to be still waiting when the second call comes.
    vesmar_app::clipboard::tick(host.app.clipboard_parts());
    vesmar_app::clipboard::tick(host.app.clipboard_parts());
    EXPECT_EQ(host.main_thread.queued(), 1U);

    // A newer copy before the queued job runs gets its own full minute.
    ASSERT_TRUE(copy(session, "tweede-geheim"));
    EXPECT_EQ(clipboard_text(), "tweede-geheim");
    // 59 s after the second copy is 119 s after the first, so a minute counted from the first copy
    // would already have cleared the new secret.
    host.clock.advance(59s);
    tick();
    EXPECT_EQ(clipboard_text(), "tweede-geheim");
    host.clock.advance(1s);
    tick();
    EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST(ClipboardDueRule, EitherClockAfterSixtyWholeSecondsOrReadingBeforeTheCopy) {
    const ManualClock start;
    // Owner and sequence differ, so the 42 expected below can only be the sequence.
    const Lease lease{
        .owner = 7, .sequence = 42, .copied_at = start.wall(), .copied_instant = start.monotonic()};
    struct Case {
        std::chrono::nanoseconds monotonic;
        std::chrono::nanoseconds wall;
        bool due;
    };
    // Each clock is tried alone: 60 s on either is enough, one nanosecond less on both is not, and
    // 30 s on each do not add up to 60.
    const Case cases[] = {
        {59'999'999'999ns, 59'999'999'999ns, false},
        {60s, 0s, true},
        {0s, 60s, true},
        {0s, -1ns, true}, // the wall clock was set back before the copy
        {30s, 30s, false},
    };
    for (const Case& c : cases) {
        const auto due = vesmar_app::clipboard::due_owner(lease, 7, start.monotonic() + c.monotonic,
                                                          start.wall() + c.wall);
        EXPECT_EQ(due.has_value(), c.due) << c.monotonic.count() << " " << c.wall.count();
        if (due) {
            EXPECT_EQ(*due, 42U);
        }
    }
    // An hour is long past due, so only the other owner, and below it the absent lease, can
    // explain the empty answer.
    EXPECT_FALSE(vesmar_app::clipboard::due_owner(lease, 8, start.monotonic() + 1h, start.wall() + 1h));
    EXPECT_FALSE(
        vesmar_app::clipboard::due_owner(std::nullopt, 7, start.monotonic() + 1h, start.wall() + 1h));
}

} // namespace
