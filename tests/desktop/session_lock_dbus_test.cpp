// The desktop-session lock as read over D-Bus, against two private buses of the test's own (one in
// place of the system bus, one in place of the session bus) on which a stand-in plays logind's session
// object and the screen saver.
#include "app/src/platform/session_lock_dbus.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace {

using vesmar_app::platform::BusAddresses;
using vesmar_app::platform::DbusSessionLock;
using vesmar_test::ChildProcess;

const std::string kHere = VESMAR_DESKTOP_TEST_DIR;

// One private message bus, ended with the test.
struct PrivateBus {
    ChildProcess daemon{{"/usr/bin/dbus-daemon", "--config-file=" + kHere + "/private_bus.conf", "--nofork",
                         "--print-address=1"}};
    std::string address = daemon.read_line().value_or("");
};

class SessionLockOverDbus : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(system_bus.address.empty()) << "dbus-daemon did not start";
        ASSERT_FALSE(session_bus.address.empty()) << "dbus-daemon did not start";
    }

    // Starts the stand-in with what logind and the screen saver are to answer.
    void serve(const std::string& logind, const std::string& screen_saver) {
        standin.reset(); // lets go of the names before the next stand-in asks for them
        standin = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", kHere + "/session_lock_standin.py",
                                     system_bus.address, session_bus.address, logind, screen_saver});
        ASSERT_EQ(standin->read_line(), std::optional<std::string>("ready"));
    }

    PrivateBus system_bus;
    PrivateBus session_bus;
    std::unique_ptr<ChildProcess> standin;
};

struct Case {
    const char* logind;
    const char* screen_saver;
    bool locked;
};

TEST_F(SessionLockOverDbus, LogindDecidesAndTheScreenSaverAnswersOnlyInItsPlace) {
    const Case cases[] = {
        {"true", "absent", true},
        {"false", "absent", false},
        // logind's answer holds, also against the screen saver's
        {"false", "true", false},
        {"true", "false", true},
        // no answer from logind: the screen saver's
        {"absent", "true", true},
        {"absent", "false", false},
        {"error", "true", true},
        {"wrong-type", "true", true},
        {"wrong-type", "absent", false},
        // neither answers: not locked
        {"absent", "absent", false},
    };
    for (const Case& c : cases) {
        serve(c.logind, c.screen_saver);
        DbusSessionLock lock(BusAddresses{system_bus.address, session_bus.address});
        EXPECT_EQ(lock.session_locked(), c.locked)
            << "logind " << c.logind << ", screen saver " << c.screen_saver;
        standin.reset();
    }
}

TEST_F(SessionLockOverDbus, FollowsTheLockAcrossCallsOnOneConnection) {
    DbusSessionLock lock(BusAddresses{system_bus.address, session_bus.address});
    EXPECT_FALSE(lock.session_locked());
    serve("true", "absent");
    EXPECT_TRUE(lock.session_locked());
    serve("false", "absent");
    EXPECT_FALSE(lock.session_locked());
}

TEST_F(SessionLockOverDbus, ABusThatCannotBeReachedCountsAsUnanswered) {
    serve("absent", "true");
    DbusSessionLock lock(BusAddresses{"unix:path=/nonexistent/vesmar-system-bus", session_bus.address});
    EXPECT_TRUE(lock.session_locked());
    DbusSessionLock neither(BusAddresses{"unix:path=/nonexistent/vesmar-system-bus",
                                         "unix:path=/nonexistent/vesmar-session-bus"});
    EXPECT_FALSE(neither.session_locked());
    DbusSessionLock malformed(BusAddresses{"not an address", ""});
    EXPECT_FALSE(malformed.session_locked());
}

} // namespace
