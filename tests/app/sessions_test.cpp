// The session table's locking rules, the poisoned-lock template, and the runtime's failure path.

#include "app/src/dispatcher/hooks.h"
#include "app/src/runtime/poisonable.h"
#include "app/src/runtime/runtime.h"
#include "app/src/sessions/sessions.h"
#include "tests/app/device.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using vesmar_app::Poisonable;
using vesmar_core::Session;

// Throws while the guard is alive, so the guard's destructor runs during unwinding and marks the
// state. The exception is swallowed here and the lock is free again, so the caller can go on with
// the poisoned object.
void poison(auto& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("abnormal end");
    } catch (const std::runtime_error&) {
    }
}

TEST(Poisonable, AnExceptionThroughTheGuardPoisonsForGood) {
    Poisonable<int> value(1);
    {
        auto guard = value.lock();
        EXPECT_FALSE(guard.poisoned());
        *guard = 2;
    }
    // An exception already in flight when the guard was taken does not count.
    try {
        // The destructor takes and drops a guard while "outer" is already unwinding the stack. A
        // guard that only asked whether an exception is in flight would poison here; it has to
        // compare with the moment it was taken.
        struct Unwinding {
            Poisonable<int>& value;
            ~Unwinding() {
                auto guard = value.lock();
                *guard = 3;
            }
        } during{value};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.poisoned());
    poison(value);
    EXPECT_TRUE(value.poisoned());
    // Locking a poisoned value neither throws nor refuses. The caller gets the flag together with
    // the value and decides what to do; the 3 was written by the destructor above.
    auto guard = value.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 3) << "the value stays reachable";
}

// The folder is declared before the device, so it outlives it: members are destroyed in reverse
// order. The sessions reference points into the device.
class SessionsTest : public ::testing::Test {
protected:
    vesmar_test::TempFolder folder;
    vesmar_test::Device device{folder.path()};
    vesmar_app::Sessions& sessions = device.app.sessions;

    // Registers a random vault with an empty envelope and no entries. The epoch is read at the
    // moment of the call, so no earlier lock can make the registration stale.
    std::string open_one() {
        auto opened =
            vesmar_app::open_vault(sessions, sessions.lock_epoch.load(), Session::random_generation(),
                                   vesmar_core::Envelope{}, vesmar_core::Json::array());
        EXPECT_TRUE(opened);
        return opened->key;
    }

    // Takes the table's lock for the count, so it is called only where the test holds no guard of
    // its own. While the sweep test holds one it reads held->size() instead.
    std::size_t open_count() { return sessions.open_sessions.lock()->size(); }
};

TEST_F(SessionsTest, TheSweepNeverWaitsBehindACommandHoldingTheTable) {
    open_one();
    // After 301 seconds on the device's clock the session is due: the last tick of this test drops
    // it without any further advance.
    device.clock.advance(std::chrono::seconds(301));
    {
        auto held = sessions.open_sessions.lock(); // a long command inside with_session
        // The tick runs on another thread because the guard is held until after the join. A tick
        // that waited for the table would never return, and the test would hang instead of
        // failing.
        std::thread housekeeping([&] { vesmar_app::housekeeping_tick(device.app); });
        housekeeping.join(); // returns although the table is held
        // The session is overdue but still there, so the tick skipped its sweep rather than doing
        // it without the lock.
        EXPECT_EQ(held->size(), 1u);
    }
    vesmar_app::housekeeping_tick(device.app);
    EXPECT_EQ(open_count(), 0u) << "the next tick sweeps";
}

TEST_F(SessionsTest, LockingAPoisonedTableStillDropsEverySessionAndThePendingChange) {
    const std::string key = open_one();
    {
        // The scope releases the guard before poison locks the same object. The contents are
        // mostly blank, because only the presence of a pending change is tested.
        auto pending = sessions.pending.pending.lock();
        auto rotation = vesmar_core::credentials::CredentialRotation{
            Session::random_generation(), {}, vesmar_core::Json::array(), {}};
        *pending = vesmar_app::credentials::Pending{.ticket = "ticket",
                                                    .base = Session::random_generation(),
                                                    .rotation = std::move(rotation),
                                                    .created = {},
                                                    .epoch = 0,
                                                    .fingerprint = {}};
    }
    // With both locks poisoned, clear_sessions has to look past the flag: refusing to touch the
    // table would leave open sessions in memory.
    poison(sessions.open_sessions);
    poison(sessions.pending.pending);
    // Read before clearing, because the lock must raise it by exactly one. Unlocks that began
    // under the old number are refused by it.
    const auto epoch = sessions.lock_epoch.load();
    vesmar_app::clear_sessions(sessions);
    EXPECT_EQ(sessions.lock_epoch.load(), epoch + 1);
    EXPECT_EQ(open_count(), 0u);
    EXPECT_FALSE(sessions.pending.pending.lock()->has_value());
    // Still poisoned: nothing can be unlocked again until the program restarts.
    auto used =
        vesmar_app::with_session(sessions, key, [](const Session&) -> vesmar_core::Status { return {}; });
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error(), "Sessie is niet beschikbaar.");
    auto registered =
        vesmar_app::open_vault(sessions, sessions.lock_epoch.load(), Session::random_generation(),
                               vesmar_core::Envelope{}, vesmar_core::Json::array());
    // The refused registration had the current epoch and needed no existing key, so the poisoned
    // table is the only cause. The refusal before it could also have come from the key, which was
    // already dropped.
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "Sessie is niet beschikbaar.");
}

TEST_F(SessionsTest, AnExceptionInsideAWorkPoisonsTheTable) {
    const std::string key = open_one();
    // The work runs while the table is locked, and with_session lets the exception through. It
    // therefore unwinds through the guard, and the table can no longer be assumed consistent.
    EXPECT_THROW(vesmar_app::with_session(
                     sessions, key, [](const Session&) -> vesmar_core::Status { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_TRUE(sessions.open_sessions.poisoned());
}

TEST_F(SessionsTest, RegisteringAfterALockLeavesTheTableAsItWas) {
    const std::string first = open_one();
    // Stands for an unlock that noted the epoch and then spent time deriving its key.
    const auto epoch = sessions.lock_epoch.load();
    sessions.lock_epoch.fetch_add(1); // a lock that is still waiting for the table
    auto refused = vesmar_app::open_vault(sessions, epoch, Session::random_generation(),
                                          vesmar_core::Envelope{}, vesmar_core::Json::array());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Je kluis is ondertussen vergrendeld.");
    // The refusal registers nothing and removes nothing: dropping the first session is left to the
    // lock that raised the epoch.
    EXPECT_EQ(open_count(), 1u);
    EXPECT_TRUE(sessions.open_sessions.lock()->contains(first));
}

// An unlock's reply is written without the generic value {entries, envelope, key}: the bytes must be
// that value's, and a list that the value could not be written from fails the same way.
TEST_F(SessionsTest, AnOpenedVaultIsWrittenAsItsGenericValue) {
    // One optional part is absent and the other present, so both ways of writing such a part are
    // compared.
    vesmar_core::Envelope envelope{
        .format = "orvel-vault",
        .version = 6,
        .kdf = {.name = "PBKDF2", .hash = "SHA-256", .iterations = 600000, .salt = "c2FsdA=="},
        .cipher = {.name = "AES-GCM", .iv = "bm9uY2U="},
        .data = std::string(5000, 'Q'),
        .recovery = std::nullopt,
        .password_wrap = vesmar_core::PasswordWrap{"c2FsdA==", "aXY=", "d3JhcA=="}};
    // The accented letter, line break and quotes need the same treatment in both writers, and the
    // two entries have different keys.
    const auto entries =
        vesmar_core::Json::parse(R"([{"title":"r\u00e9gel\n\"twee\"","id":"a"},{"favorite":true}])");
    auto opened = vesmar_app::open_vault(sessions, sessions.lock_epoch.load(), Session::random_generation(),
                                         envelope, entries);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(open_count(), 1u);
    EXPECT_TRUE(sessions.open_sessions.lock()->contains(opened->key));

    // The slow route to the same reply: build the whole value, then dump it. The comparison is by
    // bytes, so key order and spacing count too.
    vesmar_core::Json value = vesmar_core::Json::object();
    value["entries"] = entries;
    value["envelope"] = envelope.to_value();
    value["key"] = opened->key;
    const auto expected = vesmar_core::dump_compact(value);
    const auto text = opened->text();
    ASSERT_TRUE(expected && text);
    EXPECT_EQ(std::string(text->data(), text->size()), std::string(expected->data(), expected->size()));

    // An overlong form of the zero character, which is not valid UTF-8. The list is changed after
    // a successful call, so text must read it again each time and fail instead of writing broken
    // JSON.
    opened->entries[0]["title"] = "\xC0\x80";
    EXPECT_FALSE(opened->text());
}

TEST(Runtime, BlockingWorkThatEndsWithoutAResultAnswersTheFixedText) {
    vesmar_app::Runtime runtime(1, 1);
    auto thrown =
        vesmar_app::await_blocking(runtime, "De kluis kon niet worden geopend.",
                                   []() -> vesmar_core::Result<int> { throw std::runtime_error("x"); });
    // The caller gets its own fixed text and never the exception's "x". The next call uses the
    // same runtime, so the thrown exception must not have ended its worker.
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), "De kluis kon niet worden geopend.");
    auto value =
        vesmar_app::await_blocking(runtime, "unused", []() -> vesmar_core::Result<int> { return 7; });
    EXPECT_EQ(*value, 7);
}

TEST(Runtime, WorkDroppedWithThePoolAnswersTheFixedText) {
    // Declared outside the block so that it outlives the runtime whose work it waits for.
    std::future<vesmar_core::Result<int>> never;
    {
        vesmar_app::Runtime runtime(1, 1);
        // Pausing keeps the work in the queue, which the count confirms. Without it the work could
        // finish before the runtime goes, and get would return 1.
        runtime.blocking_pool().set_paused(true);
        never = runtime.blocking([]() -> vesmar_core::Result<int> { return 1; });
        EXPECT_EQ(runtime.blocking_pool().queued(), 1u);
    }
    // The dropped work takes its promise along, so get throws at once instead of waiting for a
    // result that cannot come.
    EXPECT_THROW(never.get(), std::future_error);
}

} // namespace
