"""The housekeeping tick's clipboard and desktop steps, as far as the host's first form of them goes."""

import unittest

from testhost import HostTestCase

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."


class DesktopClipboardTest(HostTestCase):

    def test_a_copied_secret_is_cleared_after_60_seconds_unless_the_user_copied_since(self):
        host = self.host
        self.assertEqual(host.err("copy_sensitive", {"sessionId": "none", "value": "s3cret"}), LOCKED)
        key, _ = host.create()
        for value in ["", "a\u0000b", "x" * 1_000_001]:
            self.assertEqual(host.err("copy_sensitive", {"sessionId": key, "value": value}),
                             "Dit veld kan niet naar het klembord worden gekopieerd.")
        self.assertEqual(host.control("clipboard")["counter"], 0)
        self.assertEqual(host.call("copy_sensitive", {"sessionId": key, "value": "x" * 1_000_000}).raw,
                         '{"expiresInSeconds":60}')
        self.assertEqual(host.call("copy_sensitive", {"sessionId": key, "value": "s3cret"}).raw,
                         '{"expiresInSeconds":60}')
        self.assertEqual(host.control("clipboard")["text"], "s3cret")
        host.elapse(59_999, step=1000)
        self.assertEqual(host.control("clipboard")["text"], "s3cret")
        host.elapse(1)
        self.assertEqual(host.control("clipboard")["text"], None)

        host.ok("copy_sensitive", {"sessionId": key, "value": "again"})
        host.control("clipboard", userCopy="mine")
        host.elapse(60_000)
        self.assertEqual(host.control("clipboard")["text"], "mine")

    def test_blur_and_the_grace_deadline(self):
        host = self.host
        key, _ = host.create()
        host.control("window", event="blur")
        self.assertEqual(host.take_events(), ["vesmar-desktop-blurred"])
        host.elapse(59_000, step=1000)
        self.assertEqual(host.take_events(), [])
        host.elapse(1_000)
        self.assertEqual(host.take_events(), ["vesmar-backgrounded"])
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), LOCKED)
        host.control("window", event="focus")
        self.assertEqual(host.take_events(), ["vesmar-desktop-focused"])


if __name__ == "__main__":
    unittest.main()
