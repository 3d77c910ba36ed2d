// The open-dialog rule and the focus hook while one of the program's own dialogs is open, on the host's
// fakes, with the dialog flag set here directly.
#include "app/src/desktop/desktop.h"
#include "app/src/dispatcher/hooks.h"
#include "tests/support/fake_app.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;
using vesmar_app::WindowEvent;
using vesmar_test::FakeApp;

const std::string kBlurred(vesmar_app::desktop::kBlurred);
const std::string kBackgrounded(vesmar_app::desktop::kBackgrounded);

class OpenDialogRule : public testing::Test {
protected:
    void SetUp() override {
        vesmar_app::housekeeping_tick(host.app); // the first tick has no gap to judge
        host.app.drive_access.picking.store(true);
    }

    FakeApp host;
    std::string session = host.open_session();
};

TEST_F(OpenDialogRule, FocusMovingToOurOwnDialogIsNoLossOfFocus) {
    host.window.set_own_window_active(true); // the dialog is ours
    vesmar_app::window_event_hook(host.app, WindowEvent::FocusLost);
    for (int second = 0; second < 120; ++second) {
        host.clock.advance(1s);
        vesmar_app::housekeeping_tick(host.app);
    }
    EXPECT_EQ(host.events.take(), Events{});
    EXPECT_EQ(host.open_session_count(), 1U);
}

TEST_F(OpenDialogRule, AFocusLossBeforeOurDialogIsActiveIsLeftToTheTick) {
    // On X11 the main window's focus-out comes before the dialog's focus-in: at the hook nothing of ours
    // is active yet. The tick a second later sees the dialog in front.
    host.window.set_own_window_active(false);
    vesmar_app::window_event_hook(host.app, WindowEvent::FocusLost);
    EXPECT_EQ(host.events.take(), Events{});
    host.window.set_own_window_active(true);
    for (int second = 0; second < 120; ++second) {
        host.clock.advance(1s);
        vesmar_app::housekeeping_tick(host.app);
    }
    EXPECT_EQ(host.events.take(), Events{});
    EXPECT_EQ(host.open_session_count(), 1U);
}

TEST_F(OpenDialogRule, AnotherProgramInFrontBlursAtEveryTickAndLocksAMinuteAfterTheFirst) {
    host.window.set_own_window_active(false);
    // The deadline is a minute after the first of these blurs; until then every tick blurs again.
    for (int second = 1; second <= 60; ++second) {
        host.clock.advance(1s);
        vesmar_app::housekeeping_tick(host.app);
        ASSERT_EQ(host.events.take(), Events{kBlurred}) << second;
    }
    EXPECT_EQ(host.open_session_count(), 1U);
    host.clock.advance(1s);
    vesmar_app::housekeeping_tick(host.app);
    // The blur of this tick keeps the first deadline, which the desktop tick then finds passed.
    EXPECT_EQ(host.events.take(), (Events{kBlurred, kBackgrounded}));
    EXPECT_EQ(host.open_session_count(), 0U);
}

TEST_F(OpenDialogRule, WithoutAnOpenDialogEveryFocusLossCounts) {
    host.app.drive_access.picking.store(false);
    host.window.set_own_window_active(true);
    vesmar_app::window_event_hook(host.app, WindowEvent::FocusLost);
    EXPECT_EQ(host.events.take(), Events{kBlurred});
    host.clock.advance(60s);
    vesmar_app::window_event_hook(host.app, WindowEvent::FocusGained);
    EXPECT_EQ(host.events.take(), (Events{kBackgrounded, std::string(vesmar_app::desktop::kFocused)}));
    EXPECT_EQ(host.open_session_count(), 0U);
}

} // namespace
