"""The sensitive clipboard through the test host: when a copied secret is cleared, on which clock,
and what it never touches."""

import unittest

from testhost import Host, HostTestCase

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
BUSY = "Het klembord is in gebruik. Probeer opnieuw."
UNAVAILABLE = "Klembord niet beschikbaar."


class ClipboardTest(HostTestCase):
    def setUp(self):
        super().setUp()
        self.key, _ = self.host.create()
        self.host.tick()  # the first tick has no gap to judge; later ones come every second

    def copy(self, value):
        reply = self.host.call("copy_sensitive", {"sessionId": self.key, "value": value})
        self.assertEqual(reply.raw, '{"expiresInSeconds":60}', reply)

    def text(self):
        return self.host.control("clipboard")["text"]

    def test_cleared_at_sixty_seconds_and_not_a_millisecond_before(self):
        self.copy("hunter2-geheim")
        self.assertEqual(self.host.control("clipboard"), {"counter": 1, "secret": True, "text": "hunter2-geheim"})
        self.host.elapse(59_999, step=1000)
        self.assertEqual(self.text(), "hunter2-geheim")
        self.host.elapse(1)
        self.assertEqual(self.host.control("clipboard"), {"counter": 2, "secret": False, "text": None})
        # The lease is gone: later ticks leave a new copy of the user's alone.
        self.host.control("clipboard", userCopy="mijn eigen tekst")
        self.host.elapse(120_000)
        self.assertEqual(self.text(), "mijn eigen tekst")

    def test_either_clock_alone_makes_the_secret_due(self):
        # Each on a host of its own: a wall clock moved on by a minute also counts as a sleep and locks.
        for clock, ms in [("monotonic", 60_000), ("wall", 60_000), ("wall", -1)]:
            with self.subTest(clock=clock, ms=ms), Host() as host:
                key, _ = host.create()
                host.ok("copy_sensitive", {"sessionId": key, "value": "hunter2-geheim"})
                host.advance(ms - 1 if ms > 0 else ms, clock=clock)
                host.tick()
                expected = "hunter2-geheim" if ms > 0 else None
                self.assertEqual(host.control("clipboard")["text"], expected)
                if ms > 0:
                    host.advance(1, clock=clock)
                    host.tick()
                    self.assertIsNone(host.control("clipboard")["text"])

    def test_a_later_copy_by_the_user_survives(self):
        self.copy("hunter2-geheim")
        self.host.elapse(30_000, step=1000)
        self.host.control("clipboard", userCopy="boodschappenlijst")
        self.host.elapse(60_000, step=1000)
        self.assertEqual(self.host.control("clipboard"),
                         {"counter": 2, "secret": False, "text": "boodschappenlijst"})

    def test_a_second_copy_restarts_the_minute(self):
        self.copy("eerste-geheim")
        self.host.elapse(40_000, step=1000)
        self.copy("tweede-geheim")
        self.host.elapse(59_000, step=1000)
        self.assertEqual(self.text(), "tweede-geheim")
        self.host.elapse(1_000)
        self.assertIsNone(self.text())

    def test_a_busy_clipboard_keeps_the_secret_for_the_next_tick(self):
        self.copy("hunter2-geheim")
        self.host.control("clipboard", busy=True)
        self.host.elapse(62_000, step=1000)
        self.assertEqual(self.text(), "hunter2-geheim")
        self.host.control("clipboard", busy=False)
        self.host.tick()
        self.assertIsNone(self.text())

    def test_a_busy_clipboard_refuses_the_copy_and_keeps_the_earlier_lease(self):
        self.copy("eerste-geheim")
        self.host.control("clipboard", busy=True)
        self.assertEqual(self.host.err("copy_sensitive", {"sessionId": self.key, "value": "tweede"}), BUSY)
        self.host.control("clipboard", busy=False)
        self.host.elapse(60_000, step=1000)
        self.assertIsNone(self.text())

    def test_only_a_live_session_copies(self):
        self.host.elapse(300_000, step=5000)  # the sweep ends the session at 300 seconds
        self.assertEqual(self.host.err("copy_sensitive", {"sessionId": self.key, "value": "geheim"}), LOCKED)
        self.assertEqual(self.host.control("clipboard")["counter"], 0)

    def test_a_session_idle_just_over_the_limit_between_sweeps_is_refused(self):
        self.host.advance(300_001, clock="monotonic")
        self.assertEqual(self.host.err("copy_sensitive", {"sessionId": self.key, "value": "geheim"}), LOCKED)
        self.assertEqual(self.host.control("clipboard")["counter"], 0)

    def test_a_poisoned_clipboard_state_refuses_copies_and_still_clears_its_secret(self):
        self.copy("hunter2-geheim")
        self.host.control("poison", object="clipboard")
        self.assertEqual(self.host.err("copy_sensitive", {"sessionId": self.key, "value": "tweede"}),
                         UNAVAILABLE)
        self.assertEqual(self.text(), "hunter2-geheim")
        self.host.elapse(60_000, step=1000)
        self.assertIsNone(self.text())


if __name__ == "__main__":
    unittest.main()
