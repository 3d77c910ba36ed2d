"""create_vault, unlock_vault, open_with_key, encrypt_entries and lock_sessions."""

import unittest

import base64

from testhost import HostTestCase, PASSWORD, b64, item, structural_envelope

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
INVALID_VAULT = "Ongeldige of beschadigde Vesmar-kluis."
OPEN_FAILED = "Openen mislukt. Controleer je hoofdwachtwoord of back-up."


def flipped(text):
    """The same base64 text with one bit of its first byte turned over."""
    raw = bytearray(base64.b64decode(text))
    raw[0] ^= 1
    return base64.b64encode(bytes(raw)).decode()


class VaultCommandsTest(HostTestCase):

    def test_unlock_and_open(self):
        host = self.host
        key, envelope = host.create()
        entries = [item("Één", password="p\u00e4ss"), item("Two")]
        sealed = host.save(key, envelope, entries)
        host.ok("lock_sessions")

        # A whole envelope that does not open tells of the password or the data; only a broken
        # envelope is called a damaged vault.
        wrap = sealed["passwordWrap"]
        refusals = [
            ("a wrong password", sealed, "wrong password!", OPEN_FAILED),
            ("another wrap of the right form", dict(sealed, passwordWrap=dict(wrap, data=b64(48))), PASSWORD,
             OPEN_FAILED),
            ("a damaged list", dict(sealed, data=flipped(sealed["data"])), PASSWORD, OPEN_FAILED),
            ("an unknown version", dict(sealed, version=7), PASSWORD, INVALID_VAULT),
            ("a wrap of the wrong length", dict(sealed, passwordWrap=dict(wrap, data=b64(47))), PASSWORD,
             INVALID_VAULT),
            ("no wrap at all", {k: v for k, v in sealed.items() if k != "passwordWrap"}, PASSWORD, INVALID_VAULT),
        ]
        for name, raw, password, text in refusals:
            with self.subTest(name):
                self.assertEqual(host.err("unlock_vault", {"raw": raw, "passphrase": password}), text)
        reply = host.ok("unlock_vault", {"raw": sealed, "passphrase": PASSWORD})
        self.assertEqual(list(reply), ["entries", "envelope", "key"])
        self.assertEqual(reply["envelope"], sealed)
        self.assertEqual([e["title"] for e in reply["entries"]], ["Één", "Two"])
        self.assertEqual(reply["entries"][0]["password"], "p\u00e4ss")
        key = reply["key"]

        # Another generation does not open under this session, and the session stays open.
        self.assertEqual(host.err("open_with_key", {"sessionId": key, "raw": structural_envelope(6)}), INVALID_VAULT)
        self.assertEqual(host.err("open_with_key", {"sessionId": "not-a-session", "raw": sealed}), LOCKED)
        self.assertEqual(len(host.ok("open_with_key", {"sessionId": key, "raw": sealed})), 2)

    def test_encrypt_entries(self):
        host = self.host
        key, envelope = host.create()
        kdf = envelope["kdf"]
        salt = kdf["salt"]
        other_salt = ("B" if salt[0] == "A" else "A") + salt[1:]
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": dict(kdf, salt=other_salt),
                                                      "entries": [], "base": envelope}), "Onjuiste kluissleutel.")
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": kdf, "entries": []}), INVALID_VAULT)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": kdf, "entries": [], "base": None}),
                         INVALID_VAULT)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": kdf, "entries": [],
                                                      "base": dict(envelope, data="")}), INVALID_VAULT)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": key, "kdf": kdf, "entries": [{"id": 1}],
                                                      "base": envelope}), INVALID_VAULT)
        self.assertEqual(host.err("encrypt_entries", {"sessionId": "", "kdf": kdf, "entries": [],
                                                      "base": envelope}), LOCKED)
        sealed = host.ok("encrypt_entries", {"sessionId": key, "kdf": kdf, "entries": [item()], "base": envelope})
        self.assertEqual(list(sealed), ["format", "version", "kdf", "cipher", "data", "passwordWrap"])
        self.assertEqual(sealed["passwordWrap"], envelope["passwordWrap"])
        self.assertNotEqual(sealed["data"], envelope["data"])

    def test_lock_sessions_always_locks(self):
        host = self.host
        _, envelope = host.create()
        for draft in ["absent", None, {"sessionId": 5, "revision": -1}, "well-formed"]:
            with self.subTest(draft=draft):
                key = host.ok("unlock_vault", {"raw": envelope, "passphrase": PASSWORD})["key"]
                if draft == "well-formed":
                    draft = {"sessionId": key, "id": "0b0e6b4e-2f35-4bd2-9a53-2b4a1b0d3c11", "revision": 0,
                             "snapshot": {"title": "half typed"}}
                args = {} if draft == "absent" else {"pendingDraft": draft}
                self.assertIsNone(host.ok("lock_sessions", args))
                self.assertEqual(host.err("privacy_ready", {"sessionId": key}), LOCKED)


if __name__ == "__main__":
    unittest.main()
