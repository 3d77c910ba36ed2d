"""Credential changes through the commands: each mode prepared and committed, the confirmation, the
checks that stop a stale commit, and what a commit leaves behind (the record, the reserve copies, the
draft and the one new session)."""

import json
import os
import re
import unittest
import uuid

from testhost import HostTestCase, Host, PASSWORD, item

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
OPEN_FAILED = "Openen mislukt. Controleer je hoofdwachtwoord of back-up."
INVALID_VAULT = "Ongeldige of beschadigde Vesmar-kluis."
# What the vault core answers for a master password that does not open a hardened vault, and what a
# credential change passes on; the unlock command words it for the user as OPEN_FAILED.
WRONG_PASSWORD = INVALID_VAULT
TOO_SHORT = "Gebruik minimaal 12 tekens voor je nieuwe hoofdwachtwoord."
CHOOSE_OTHER = "Kies een ander hoofdwachtwoord dan een wachtwoord dat deze kluis al opent."
NO_RECOVERY = "Deze kluis heeft geen herstelsleutel."
WRONG_RECOVERY = "De herstelsleutel klopt niet. Controleer de tekens en probeer het opnieuw."
EXPIRED = "Deze wijziging is verlopen. Open de kluis en begin opnieuw."
GONE = "Deze wijziging is verlopen. Begin opnieuw."
TYPE_LAST_FOUR = "Typ de laatste vier tekens van je nieuwe herstelsleutel."
CHANGED = "Je kluis is ondertussen gewijzigd. Sluit dit venster en begin opnieuw."
UNAVAILABLE = "Deze wijziging is niet beschikbaar."
WAIT = "Wacht tot het bijwerken klaar is."
PAUSED = {"credentialRotation": True, "drivePaused": True, "enabled": False}

NEW_PASSWORD = "a brand new master password"
NEWER_PASSWORD = "yet another master password"
DRAFT_FILE = re.compile(r"^draft-[0-9a-f]{64}\.json$")


def last_group(recovery_key):
    return recovery_key.rsplit("-", 1)[-1]


class CredentialsTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self.key, self.envelope = self.host.create()

    def stored(self):
        return json.loads(self.host.vault_bytes())

    def prepare(self, mode, passphrase="", new="", recovery="", session=None, expected=None):
        return self.host.call("prepare_credentials", {
            "mode": mode, "sessionId": self.key if session is None else session,
            "expectedData": self.stored()["envelope"]["data"] if expected is None else expected,
            "passphrase": passphrase, "newPassphrase": new, "recoveryKey": recovery})

    def prepared(self, mode, **args):
        reply = self.prepare(mode, **args)
        self.assertTrue(reply.ok, reply)
        self.assertEqual(sorted(reply.value), ["recoveryKey", "ticket"])
        return reply.value

    def commit(self, change, confirmation=None):
        if confirmation is None:
            confirmation = last_group(change["recoveryKey"])
        return self.host.call("commit_credentials", {"ticket": change["ticket"], "confirmation": confirmation})

    def committed(self, change):
        reply = self.commit(change)
        self.assertTrue(reply.ok, reply)
        self.key = reply.value["key"]
        return reply.value

    def unlocks(self, password):
        return self.host.call("unlock_vault", {"raw": self.stored()["envelope"], "passphrase": password})

    def test_each_mode_moves_the_vault_to_new_credentials(self):
        host = self.host
        entries = [item("Bank"), item("Mail")]
        self.envelope = host.save(self.key, self.envelope, entries)
        host.store(dict(self.stored(), meta={"drive": {"heads": ["x"]}}))
        self.assertNotIn("recovery", self.envelope)

        # A first recovery key; the master password stays.
        first = self.prepared("replace-recovery", passphrase=PASSWORD)
        self.assertRegex(first["recoveryKey"], r"^[^-]{4}(-[^-]{4}){8}$")
        before = self.stored()
        former_key = self.key
        reply = self.committed(first)
        self.assertEqual(sorted(reply), ["committed", "entries", "envelope", "key", "locked"])
        self.assertEqual((reply["committed"], reply["locked"]), (True, False))
        self.assertEqual([e["id"] for e in reply["entries"]], [e["id"] for e in entries])
        stored = self.stored()
        self.assertEqual(stored["envelope"], reply["envelope"])
        self.assertEqual((stored["envelope"]["version"], stored["envelope"]["kdf"]["iterations"]), (6, 600000))
        self.assertIn("recovery", stored["envelope"])
        self.assertNotEqual(stored["envelope"]["kdf"]["salt"], before["envelope"]["kdf"]["salt"])
        self.assertEqual(stored["meta"], PAUSED)
        # The page cannot lift the pause by an ordinary save.
        self.assertEqual(host.err("write_record", {"record": dict(stored, meta={"enabled": False}),
                                                   "expectedData": stored["envelope"]["data"]}),
                         "Kies eerst bewust een nieuwe Vesmar-map om synchronisatie te hervatten.")
        self.assertEqual(host.err("privacy_ready", {"sessionId": former_key}), LOCKED)
        self.assertIs(host.ok("privacy_ready", {"sessionId": self.key}), False)
        self.key = self.unlocks(PASSWORD).value["key"]

        # A new master password: the old one no longer opens the vault.
        second = self.prepared("password", passphrase=PASSWORD, new=NEW_PASSWORD)
        self.committed(second)
        self.assertEqual(self.unlocks(PASSWORD).error, OPEN_FAILED)
        self.assertTrue(self.unlocks(NEW_PASSWORD).ok)
        self.assertEqual(self.prepare("recovery", recovery=first["recoveryKey"], new=NEWER_PASSWORD).error,
                         WRONG_RECOVERY)

        # The password lost: the latest recovery key sets a new one, the session id not even looked at.
        third = self.prepared("recovery", recovery=second["recoveryKey"], new=NEWER_PASSWORD, session="")
        reply = self.committed(third)
        self.assertEqual([e["title"] for e in reply["entries"]], ["Bank", "Mail"])
        self.assertEqual(self.unlocks(NEW_PASSWORD).error, OPEN_FAILED)
        self.assertTrue(self.unlocks(NEWER_PASSWORD).ok)
        self.assertEqual(self.prepare("recovery", recovery=second["recoveryKey"], new=NEW_PASSWORD).error,
                         WRONG_RECOVERY)

        # Every retired envelope is kept as a protected copy, all of them now under the newest key and
        # each unlockable with the newest master password.
        stored = self.stored()
        self.assertEqual(len(stored["archives"]), 3)
        for copy in stored["archives"]:
            self.assertEqual(sorted(copy), ["archiveUnlock", "createdAt", "retiredEnvelope"])
            self.assertEqual(copy["archiveUnlock"]["kdf"], stored["envelope"]["kdf"])
            self.assertEqual(sorted(copy["retiredEnvelope"]), ["data", "iv", "version"])
        self.assertEqual(stored["meta"], PAUSED)

    def test_prepare_refusals(self):
        host = self.host
        self.envelope = host.save(self.key, self.envelope, [item()])
        for mode, args, text in [
            ("password", {"expected": "an older save"}, "Je kluis is ondertussen gewijzigd. Probeer opnieuw."),
            ("password", {"session": str(uuid.uuid4()), "passphrase": PASSWORD, "new": NEW_PASSWORD}, LOCKED),
            ("replace-recovery", {"session": "", "passphrase": PASSWORD}, LOCKED),
            ("rotate", {"session": "", "passphrase": PASSWORD}, LOCKED),
            ("rotate", {"passphrase": PASSWORD}, "Onbekende beveiligingswijziging."),
            ("Password", {"passphrase": PASSWORD, "new": NEW_PASSWORD}, "Onbekende beveiligingswijziging."),
            ("password", {"passphrase": "wrong", "new": "short"}, TOO_SHORT),
            ("password", {"passphrase": PASSWORD, "new": "x" * 4097}, INVALID_VAULT),
            ("password", {"passphrase": "not the password", "new": NEW_PASSWORD}, WRONG_PASSWORD),
            ("password", {"passphrase": PASSWORD, "new": PASSWORD}, CHOOSE_OTHER),
            ("replace-recovery", {"passphrase": "short"}, TOO_SHORT),
            ("replace-recovery", {"passphrase": "not the password"}, WRONG_PASSWORD),
            ("recovery", {"recovery": "AAAA-BBBB", "new": NEW_PASSWORD}, NO_RECOVERY),
        ]:
            with self.subTest(mode=mode, args=args):
                before = host.vault_bytes()
                self.assertEqual(self.prepare(mode, **args).error, text)
                self.assertEqual(host.vault_bytes(), before)

        # The open session must belong to the stored vault.
        stranger = host.ok("create_vault", {"passphrase": "another long password"})["key"]
        self.assertEqual(self.prepare("replace-recovery", passphrase=PASSWORD, session=stranger).error,
                         OPEN_FAILED)
        self.key = self.unlocks(PASSWORD).value["key"]

        # With a recovery key in place, the order of the refusals when the password is lost.
        change = self.prepared("replace-recovery", passphrase=PASSWORD)
        self.committed(change)
        recovery = change["recoveryKey"]
        wrong = recovery[:-1] + ("B" if recovery[-1] != "B" else "C")
        for args, text in [
            ({"recovery": "not a key", "new": "short"}, WRONG_RECOVERY),
            ({"recovery": wrong, "new": "short"}, WRONG_RECOVERY),
            ({"recovery": recovery, "new": "short"}, TOO_SHORT),
            ({"recovery": recovery, "new": PASSWORD}, CHOOSE_OTHER),
        ]:
            with self.subTest(args=args):
                self.assertEqual(self.prepare("recovery", session="", **args).error, text)

    def test_a_commit_checks_ticket_confirmation_age_and_the_stored_vault(self):
        host = self.host
        first = self.prepared("replace-recovery", passphrase=PASSWORD)
        group = last_group(first["recoveryKey"])
        while group.lower() == group:  # a group of digits only would hide the letter-case case
            first = self.prepared("replace-recovery", passphrase=PASSWORD)
            group = last_group(first["recoveryKey"])
        before = host.vault_bytes()
        for ticket, confirmation, text in [
            ("another ticket", group, EXPIRED),
            (first["ticket"].upper(), group, EXPIRED),
            (first["ticket"], group.lower(), TYPE_LAST_FOUR),
            (first["ticket"], group[:3] + ("2" if group[3] != "2" else "3"), TYPE_LAST_FOUR),
            (first["ticket"], " " + group, TYPE_LAST_FOUR),
            (first["ticket"], first["recoveryKey"], TYPE_LAST_FOUR),
            (first["ticket"], "", TYPE_LAST_FOUR),
        ]:
            with self.subTest(ticket=ticket, confirmation=confirmation):
                self.assertEqual(self.commit({"ticket": ticket, "recoveryKey": ""}, confirmation).error, text)
        self.assertEqual(host.vault_bytes(), before)

        # A second prepare replaces the first; its own change still lives at exactly 300 seconds.
        second = self.prepared("replace-recovery", passphrase=PASSWORD)
        self.assertEqual(self.commit(first).error, EXPIRED)
        host.advance(300_000)
        host.tick()
        reply = self.commit(second)
        self.assertTrue(reply.ok, reply)
        self.assertEqual(self.commit(second).error, GONE)

    def test_a_change_goes_with_time_locking_cancelling_and_a_save(self):
        host = self.host
        change = self.prepared("replace-recovery", passphrase=PASSWORD)
        host.advance(300_001)
        self.assertEqual(self.commit(change).error, EXPIRED)
        host.tick()
        self.assertEqual(self.commit(change).error, GONE)

        # A later change's session must be refreshed after the wait, as the page does.
        self.key = self.unlocks(PASSWORD).value["key"]
        change = self.prepared("replace-recovery", passphrase=PASSWORD)
        self.assertIsNone(host.ok("cancel_credentials", {"ticket": "another ticket"}))
        self.assertIsNone(host.ok("cancel_credentials", {"ticket": change["ticket"]}))
        self.assertEqual(self.commit(change).error, GONE)
        self.assertIsNone(host.ok("cancel_credentials", {"ticket": change["ticket"]}))

        change = self.prepared("replace-recovery", passphrase=PASSWORD)
        saved = host.save(self.key, self.stored()["envelope"], [item()])
        after_save = host.vault_bytes()
        self.assertEqual(self.commit(change).error, CHANGED)
        self.assertEqual(host.vault_bytes(), after_save)

        host.ok("lock_sessions")
        self.assertEqual(self.commit(change).error, GONE)
        self.assertEqual(json.loads(after_save)["envelope"], saved)

    def test_locking_while_a_change_is_prepared(self):
        host = self.host
        change = self.prepared("replace-recovery", passphrase=PASSWORD)
        self.committed(change)
        host.control("pool", pause=True)
        request = host.send({"cmd": "prepare_credentials", "args": {
            "mode": "recovery", "sessionId": None, "expectedData": self.stored()["envelope"]["data"],
            "passphrase": "", "newPassphrase": NEW_PASSWORD, "recoveryKey": change["recoveryKey"]}})
        while host.control("pool")["queued"] == 0:
            pass
        host.ok("lock_sessions")
        host.control("pool", pause=False)
        self.assertEqual(host.wait(request).error, "Je kluis is ondertussen vergrendeld.")
        # Nothing is pending: the refused change was dropped, not stored.
        self.assertEqual(self.commit({"ticket": "t", "recoveryKey": ""}, "x").error, GONE)

    def test_the_open_draft_follows_the_new_key(self):
        host = self.host
        draft_id = str(uuid.uuid4())
        snap = {"draft": {"title": "Half typed", "username": "anna", "password": "secret-9f3a", "url": "",
                          "notes": "", "favorite": False, "type": "login", "fields": {}, "extraFields": []},
                "originalId": None, "originalUpdatedAt": None, "chosen": True}
        self.assertTrue(host.call("begin_draft", {"sessionId": self.key, "id": draft_id, "snapshot": snap}).ok)
        drafts = lambda: sorted(n for n in os.listdir(host.folder) if DRAFT_FILE.match(n))
        [old_file] = drafts()

        # A draft that no longer opens stops the commit before the vault is written; the change stays.
        change = self.prepared("password", passphrase=PASSWORD, new=NEW_PASSWORD)
        with open(host.path(old_file), "rb") as f:
            good = f.read()
        with open(host.path(old_file), "w") as f:
            f.write('{"version":1}')
        before = host.vault_bytes()
        self.assertEqual(self.commit(change).error, "Het concept is beschadigd.")
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(drafts(), [old_file])

        with open(host.path(old_file), "wb") as f:
            f.write(good)
        self.committed(change)
        self.assertEqual(len(drafts()), 2)
        self.assertEqual(host.ok("read_draft", {"sessionId": self.key})["snapshot"]["draft"]["title"], "Half typed")


class PoisonedLocksTest(unittest.TestCase):

    def test_each_poisoned_lock_has_its_text(self):
        change_args = {"mode": "replace-recovery", "passphrase": PASSWORD, "newPassphrase": "", "recoveryKey": ""}
        for poisoned, prepare_text, commit_text in [
            ("storage", WAIT, WAIT),
            ("changes", UNAVAILABLE, UNAVAILABLE),
            ("sessions", "Sessie is niet beschikbaar.", "Sessie is niet beschikbaar."),
        ]:
            with self.subTest(poisoned=poisoned), Host() as host:
                key, envelope = host.create()
                args = dict(change_args, sessionId=key, expectedData=envelope["data"])
                change = host.ok("prepare_credentials", args)
                before = host.vault_bytes()
                host.control("poison", object=poisoned)
                self.assertEqual(host.err("prepare_credentials", args), prepare_text)
                self.assertEqual(host.err("commit_credentials", {
                    "ticket": change["ticket"], "confirmation": last_group(change["recoveryKey"])}), commit_text)
                self.assertEqual(host.vault_bytes(), before)


if __name__ == "__main__":
    unittest.main()
