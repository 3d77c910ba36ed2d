"""The session table through the commands: idle rules, replacement, locking and the lock epoch."""

import unittest

from testhost import HostTestCase, PASSWORD

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
UNAVAILABLE = "Sessie is niet beschikbaar."
LOCKED_MEANWHILE = "Je kluis is ondertussen vergrendeld."
REOPEN = "Open je kluis opnieuw voordat je deze wijziging bewaart."


def alive(host, key):
    return host.call("privacy_ready", {"sessionId": key}).ok


class SessionTableTest(HostTestCase):

    def unlock(self, envelope):
        return self.host.ok("unlock_vault", {"raw": envelope, "passphrase": PASSWORD})["key"]

    def test_create_vault_answers_a_fresh_session(self):
        host = self.host
        self.assertEqual(host.err("create_vault", {"passphrase": "x" * 11}),
                         "Gebruik minimaal 12 tekens voor je nieuwe hoofdwachtwoord.")
        reply = host.ok("create_vault", {"passphrase": "y" * 12})
        self.assertEqual(list(reply), ["entries", "envelope", "key"])
        self.assertEqual(reply["entries"], [])
        self.assertRegex(reply["key"], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(reply["envelope"]["version"], 6)
        self.assertEqual(list(reply["envelope"]), sorted(reply["envelope"]))
        self.assertTrue(alive(host, reply["key"]))
        # The page names sessions exactly as it received them.
        self.assertEqual(host.err("privacy_ready", {"sessionId": reply["key"].upper()}), LOCKED)
        self.assertEqual(host.err("privacy_ready", {"sessionId": " " + reply["key"]}), LOCKED)
        self.assertEqual(host.err("privacy_ready", {"sessionId": ""}), LOCKED)

    def test_the_300_second_boundaries(self):
        host = self.host
        key, envelope = host.create()
        record = host.ok("read_record")

        # Exactly 300 seconds idle: a save's live-session test passes the session over, a look-up still
        # accepts it (and refreshes it).
        host.advance(300_000)
        self.assertEqual(host.err("write_record", {"record": record, "expectedData": envelope["data"]}), REOPEN)
        self.assertTrue(alive(host, key))

        # touch_session after 299 seconds keeps the session and starts its 300 seconds anew.
        host.advance(299_000)
        self.assertIsNone(host.ok("touch_session"))
        host.elapse(299_900)
        self.assertTrue(alive(host, key), "299.9 seconds idle survive the sweep")

        # The sweep removes a session idle for exactly 300 seconds, without telling the page.
        host.elapse(299_900)
        host.elapse(100)
        self.assertEqual(host.take_events(), [])
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), LOCKED)

        # A look-up removes a session idle for 300.001 seconds; the id is unknown from then on.
        key = self.unlock(envelope)
        host.advance(300_001)
        self.assertEqual(host.err("open_with_key", {"sessionId": key, "raw": envelope}), LOCKED)
        self.assertEqual(host.err("open_with_key", {"sessionId": key, "raw": envelope}), LOCKED)

        # touch_session drops a session idle for exactly 300 seconds.
        key = self.unlock(envelope)
        host.advance(300_000)
        self.assertIsNone(host.ok("touch_session"))
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), LOCKED)
        self.assertIsNone(host.ok("touch_session"), "touch_session with no session answers null")

    def test_one_open_session_and_locking(self):
        host = self.host
        first, envelope = host.create()
        second = self.unlock(envelope)
        self.assertNotEqual(first, second)
        self.assertEqual(host.err("privacy_ready", {"sessionId": first}), LOCKED)
        self.assertTrue(alive(host, second))

        # A work that fails after the look-up still counted as a use.
        host.advance(200_000)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": second, "kdf": dict(envelope["kdf"], iterations=1),
                                                      "entries": []}), "Onjuiste kluissleutel.")
        host.advance(200_000)
        self.assertTrue(alive(host, second))

        self.assertIsNone(host.ok("lock_sessions"))
        self.assertEqual(host.err("privacy_ready", {"sessionId": second}), LOCKED)
        self.assertIsNone(host.ok("lock_sessions"), "locking an empty table")

        # A desktop resume names the session it asks about; 100 seconds idle is still unlocked.
        third = self.unlock(envelope)
        host.advance(100_000)
        self.assertEqual(host.call("desktop_resume", {"sessionId": third}).raw, '{"graceSeconds":60,"unlocked":true}')
        host.advance(250_000)
        self.assertTrue(alive(host, third), "desktop_resume refreshed the session")
        self.assertEqual(host.call("desktop_resume").raw, '{"graceSeconds":60,"unlocked":false}')

        # Closing the window locks.
        host.control("window", event="destroy")
        self.assertEqual(host.err("privacy_ready", {"sessionId": third}), LOCKED)

    def test_a_lock_during_a_running_unlock_wins(self):
        host = self.host
        key, envelope = host.create()
        for cmd, args in [("unlock_vault", {"raw": envelope, "passphrase": PASSWORD}),
                          ("create_vault", {"passphrase": PASSWORD})]:
            with self.subTest(cmd=cmd):
                host.control("pool", pause=True)
                pending = host.send({"cmd": cmd, "args": args})
                # Queued on the pool for blocking work: the command has read the lock epoch.
                while host.control("pool")["queued"] == 0:
                    pass
                self.assertIsNone(host.ok("lock_sessions"))
                host.control("pool", pause=False)
                self.assertEqual(host.wait(pending).error, LOCKED_MEANWHILE)
        # Nothing was left open: the stored vault cannot be saved without unlocking again.
        record = host.ok("read_record")
        self.assertEqual(host.err("write_record", {"record": record, "expectedData": envelope["data"]}), REOPEN)
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), LOCKED)

    def test_a_poisoned_table(self):
        host = self.host
        key, envelope = host.create()
        record = host.ok("read_record")
        host.control("poison", object="sessions")
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), UNAVAILABLE)
        self.assertEqual(host.err("open_with_key", {"sessionId": key, "raw": envelope}), UNAVAILABLE)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"], "entries": []}),
                         UNAVAILABLE)
        self.assertEqual(host.err("write_record", {"record": record, "expectedData": envelope["data"]}), UNAVAILABLE)
        self.assertEqual(host.err("unlock_vault", {"raw": envelope, "passphrase": PASSWORD}), UNAVAILABLE)
        self.assertEqual(host.call("desktop_resume", {"sessionId": key}).raw, '{"graceSeconds":60,"unlocked":false}')
        self.assertIsNone(host.ok("touch_session"))
        self.assertIsNone(host.ok("lock_sessions"))
        host.tick()


if __name__ == "__main__":
    unittest.main()
