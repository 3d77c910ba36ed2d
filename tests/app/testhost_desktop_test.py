"""The desktop lock policy through the test host: the grace minute after a loss of focus, a sleep of
the computer, a locked desktop session, and what the page hears of each, in order."""

import unittest

from testhost import HostTestCase

BLURRED = "vesmar-desktop-blurred"
FOCUSED = "vesmar-desktop-focused"
BACKGROUNDED = "vesmar-backgrounded"


class DesktopLockTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.key, _ = self.host.create()
        self.host.tick()  # the first tick has no gap to judge; later ones come every second
        self.host.take_events()

    def resume(self, key=None):
        args = {} if key is None else {"sessionId": key}
        return self.host.call("desktop_resume", args).raw

    def assert_open(self):
        self.assertEqual(self.resume(self.key), '{"graceSeconds":60,"unlocked":true}')

    def session_live(self):
        """Asked without touching the desktop policy."""
        return self.host.call("privacy_ready", {"sessionId": self.key}).ok

    def assert_locked(self):
        self.assertEqual(self.resume(self.key), '{"graceSeconds":60,"unlocked":false}')

    def test_the_grace_minute_ends_at_the_first_tick_on_or_after_its_deadline(self):
        host = self.host
        host.control("window", event="blur")
        self.assertEqual(host.take_events(), [BLURRED])
        host.elapse(59_999, step=1000)
        self.assertEqual(host.take_events(), [])
        host.elapse(1)
        self.assertEqual(host.take_events(), [BACKGROUNDED])
        # The deadline went with the lock: focus now only reports itself.
        host.control("window", event="focus")
        self.assertEqual(host.take_events(), [FOCUSED])
        self.assert_locked()

    def test_focus_back_at_the_deadline_locks_and_a_millisecond_before_does_not(self):
        host = self.host
        host.control("window", event="blur")
        host.elapse(59_999, step=1000)
        host.control("window", event="focus")
        self.assertEqual(host.take_events(), [BLURRED, FOCUSED])
        self.assert_open()

        host.control("window", event="blur")
        host.elapse(55_000, step=5000)
        host.advance(5_000)  # no tick since the deadline: focus finds it
        self.assertEqual(host.take_events(), [BLURRED])
        host.control("window", event="focus")
        self.assertEqual(host.take_events(), [BACKGROUNDED, FOCUSED])
        self.assert_locked()

    def test_further_losses_of_focus_keep_the_first_deadline(self):
        host = self.host
        host.control("window", event="blur")
        host.elapse(30_000, step=1000)
        host.control("window", event="other-app-active")  # already without focus: no second loss
        host.control("window", event="focus")
        host.control("window", event="blur")
        host.elapse(30_000, step=1000)
        self.assertEqual(host.take_events(), [BLURRED, FOCUSED, BLURRED])
        self.assert_open()

    def test_desktop_resume_before_and_after_the_deadline(self):
        host = self.host
        self.assertEqual(self.resume(), '{"graceSeconds":60,"unlocked":false}')
        host.control("window", event="blur")
        host.elapse(30_000, step=1000)
        self.assert_open()  # before the deadline: the deadline goes, nothing locks
        host.elapse(60_000, step=1000)
        self.assertEqual(host.take_events(), [BLURRED])
        self.assert_open()

        host.control("window", event="blur")
        host.elapse(55_000, step=5000)
        host.advance(5_000)
        self.assert_locked()  # at the deadline: locks
        self.assertEqual(host.take_events(), [BLURRED, BACKGROUNDED])

    def test_desktop_resume_refreshes_the_session_it_finds_open(self):
        host = self.host
        host.elapse(100_000, step=5000)
        self.assert_open()
        host.elapse(250_000, step=5000)  # 350 seconds since unlocking, 250 since the resume
        self.assert_open()
        self.assertEqual(host.take_events(), [])

    def test_a_gap_of_more_than_five_seconds_between_ticks_is_a_sleep(self):
        host = self.host
        host.advance(5_000, clock="wall")
        host.tick()
        self.assertEqual(host.take_events(), [])
        self.assert_open()
        host.advance(5_001, clock="wall")
        host.tick()
        self.assertEqual(host.take_events(), [BACKGROUNDED])
        self.assert_locked()

    def test_a_wall_clock_set_back_never_locks_by_itself(self):
        host = self.host
        host.advance(-3_600_000, clock="wall")
        host.tick()
        host.advance(1_000)
        host.tick()
        self.assertEqual(host.take_events(), [])
        self.assert_open()

    def test_a_locked_desktop_session_locks_at_every_tick_while_it_lasts(self):
        host = self.host
        host.control("window", event="session-locked")
        host.elapse(1_000)
        self.assertEqual(host.take_events(), [BACKGROUNDED])
        self.assert_locked()
        host.elapse(2_000, step=1000)  # no vault open: the page hears it again all the same
        self.assertEqual(host.take_events(), [BACKGROUNDED, BACKGROUNDED])
        host.control("window", event="session-unlocked")
        host.elapse(5_000, step=1000)
        self.assertEqual(host.take_events(), [])

    def test_a_poisoned_policy_locks_at_every_tick_focus_and_resume(self):
        host = self.host
        host.control("poison", object="desktop")
        host.control("window", event="blur")
        self.assertEqual(host.take_events(), [BLURRED])  # a loss of focus only reports itself
        self.assertTrue(self.session_live())
        host.tick()
        self.assertEqual(host.take_events(), [BACKGROUNDED])
        self.assertFalse(self.session_live())
        self.assert_locked()
        self.assertEqual(host.take_events(), [BACKGROUNDED])  # the resume locks too
        host.control("window", event="focus")
        self.assertEqual(host.take_events(), [BACKGROUNDED, FOCUSED])
        host.tick()
        self.assertEqual(host.take_events(), [BACKGROUNDED])


if __name__ == "__main__":
    unittest.main()
