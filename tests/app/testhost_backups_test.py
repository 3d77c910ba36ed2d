"""Backups through the test host: export of the vault and of its reserve copies through the save dialog,
a backup file read back through the open dialog, a restore that keeps the replaced vault as a reserve
copy and pauses folder synchronisation, and the storage lock that lets one of them run at a time."""

import json
import os
import re
import tempfile
import unittest

from testhost import PASSWORD, HostTestCase, canonical_envelope, structural_envelope

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
WAIT = "Wacht tot het bijwerken klaar is."
CHANGED = "Je kluis is ondertussen gewijzigd. Herstel opnieuw."
TEN_COPIES = ("Er zijn al tien lokale reservekopieën. Herstel is geblokkeerd om geen kopie te verliezen; je "
              "huidige kluis blijft behouden.")
BACKUP_FILTER = [{"name": "Vesmar-back-up", "patterns": ["*.json"]}]
NAME = re.compile(r"^Vesmar-\d{4}-\d\d-\d\d-\d{6}(-reserve-\d+)?\.vesmar\.json$")
PAUSED = {"drivePaused": True, "enabled": False}


def pretty(envelope):
    """The backup file: the envelope's members in the format's order, two spaces per level."""
    ordered = json.loads(canonical_envelope(envelope))
    return json.dumps(ordered, indent=2, ensure_ascii=False).encode()


class BackupsTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self._out = tempfile.TemporaryDirectory()
        self.out = self._out.name

    def tearDown(self):
        super().tearDown()
        self._out.cleanup()

    def outside(self, name, content=None):
        path = os.path.join(self.out, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def start(self, cmd, args):
        return self.host.send({"cmd": cmd, "args": args})

    def export(self, key, answer, **args):
        """export_file answered by the save dialog; answers (what the dialog offered, the reply)."""
        request = self.start("export_file", dict({"sessionId": key, "kind": "backup"}, **args))
        shown = self.host.answer_dialog(answer)
        return shown, self.host.wait(request)

    def import_backup(self, answer, args=None):
        request = self.start("import_file", args or {"kind": "backup"})
        shown = self.host.answer_dialog(answer)
        return shown, self.host.wait(request)

    def stored(self):
        return json.loads(self.host.vault_bytes())

    def second_vault(self):
        """Another vault made on this device: its session replaces the first one. Answers (key, envelope)."""
        reply = self.host.ok("create_vault", {"passphrase": "another long password"})
        return reply["key"], reply["envelope"]

    def test_export_writes_the_stored_envelope_as_a_backup_file(self):
        host = self.host
        key, envelope = host.create()
        target = self.outside("backup.json", b"an older file in its place")
        shown, reply = self.export(key, target)
        self.assertEqual(reply.raw, '{"saved":true}')
        self.assertEqual(shown["type"], "save")
        self.assertEqual(shown["filters"], BACKUP_FILTER)
        self.assertRegex(shown["name"], NAME)
        self.assertNotIn("-reserve-", shown["name"])
        with open(target, "rb") as f:
            self.assertEqual(f.read(), pretty(envelope))
        self.assertEqual(oct(os.stat(target).st_mode & 0o777), "0o600")
        self.assertEqual(os.listdir(self.out), ["backup.json"])  # no temporary file stays behind

        # Cancelled: nothing is written. A folder that cannot take the file: the old file stays.
        shown, reply = self.export(key, None)
        self.assertEqual(reply.raw, '{"cancelled":true}')
        os.chmod(self.out, 0o500)
        try:
            _, reply = self.export(key, target)
        finally:
            os.chmod(self.out, 0o700)
        if os.geteuid() != 0:
            self.assertEqual(reply.error, "Het bestand kon niet worden bewaard.")
        _, reply = self.export(key, os.path.join(self.out, "missing", "backup.json"))
        self.assertEqual(reply.error, "Het bestand kon niet worden bewaard.")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), pretty(envelope))
        self.assertEqual(host.control("storage"), {"busy": False, "picking": False})

    def test_export_refusals_open_no_dialog(self):
        host = self.host
        for args, text in [
            ({"sessionId": "s", "kind": "csv"}, "Onbekende exportvorm."),
            ({"sessionId": "s", "kind": "excel"}, LOCKED),
            ({"sessionId": "s", "kind": "backup"}, LOCKED),
        ]:
            self.assertEqual(host.err("export_file", args), text, args)
        # A session without a stored vault, and a session of another vault than the stored one.
        key = host.ok("create_vault", {"passphrase": PASSWORD})["key"]
        self.assertEqual(host.err("export_file", {"sessionId": key, "kind": "backup"}), "Je kluis is leeg.")
        host.create()
        self.assertEqual(host.err("export_file", {"sessionId": self.second_vault()[0], "kind": "backup"}),
                         "Ongeldige of beschadigde Vesmar-kluis.")
        for cmd, args, text in [
            ("import_file", {"kind": "csv"}, "Onbekende importvorm."),
            # The first vault's session was replaced by the later ones.
            ("import_file", {"kind": "excel", "sessionId": key}, LOCKED),
        ]:
            self.assertEqual(host.err(cmd, args), text)
        self.assertEqual(host.dialogs, [])
        self.assertEqual(os.listdir(self.out), [])

    def test_import_reads_a_backup_back(self):
        host = self.host
        key, envelope = host.create()
        target = self.outside("backup.json")
        self.export(key, target)
        shown, reply = self.import_backup(target)
        self.assertEqual(shown, {"filters": BACKUP_FILTER, "name": "", "type": "open"})
        self.assertEqual(reply.value, {"envelope": envelope})
        # Keys sorted, as every value the page gets.
        self.assertTrue(reply.raw.startswith('{"envelope":{"cipher":'))
        # Without a session, and with white space around the JSON, up to the backup limit.
        host.ok("lock_sessions")
        padded = self.outside("padded.json", b"\n" * 8_000_001 + pretty(envelope) + b" \r\n\t")
        self.assertEqual(self.import_backup(padded)[1].value, {"envelope": envelope})
        self.assertEqual(self.import_backup(None)[1].raw, '{"cancelled":true}')

        os.mkfifo(os.path.join(self.out, "pipe"))
        os.symlink(target, os.path.join(self.out, "link.json"))
        invalid = dict(envelope, version=99)
        for name, content, text in [
            ("trailing.json", pretty(envelope) + b"\n{}", "Dit bestand is geen Vesmar-back-up."),
            ("empty.json", b"", "Dit bestand is geen Vesmar-back-up."),
            ("bom.json", b"\xef\xbb\xbf" + pretty(envelope), "Dit bestand is geen Vesmar-back-up."),
            ("twice.json", pretty(envelope)[:-1] + b',\n  "data": "AAAA"\n}', "Dit bestand is geen Vesmar-back-up."),
            ("list.json", b"[]", "Dit bestand is geen Vesmar-back-up."),
            ("invalid.json", json.dumps(invalid).encode(), "Ongeldige of beschadigde Vesmar-kluis."),
            ("link.json", None, "Kies een bestand van maximaal 8 MB."),
            ("pipe", None, "Kies een bestand van maximaal 8 MB."),
            (".", None, "Kies een bestand van maximaal 8 MB."),
            ("missing.json", None, "Het bestand kon niet worden gelezen."),
        ]:
            path = self.outside(name, content)
            self.assertEqual(self.import_backup(path)[1].error, text, name)
        self.assertEqual(host.control("storage"), {"busy": False, "picking": False})

    def test_locking_the_vault_while_the_import_dialog_is_open(self):
        host = self.host
        key, envelope = host.create()
        target = self.outside("backup.json")
        self.export(key, target)
        for args in [{"kind": "backup", "sessionId": key}, {"kind": "backup"}]:
            host.ok("unlock_vault", {"raw": envelope, "passphrase": PASSWORD})
            request = self.start("import_file", args)
            host.next_dialog()
            host.ok("lock_sessions")
            host.control("dialog", answer=target)
            self.assertEqual(host.wait(request).error, "Je kluis is ondertussen vergrendeld. Probeer opnieuw.")

    def test_restore_keeps_the_replaced_vault_and_pauses_synchronisation(self):
        host = self.host
        _, first = host.create()
        record = host.ok("read_record")
        record["meta"] = {"drive": {"folderId": "x"}, "enabled": True, "credentialRotation": True}
        host.store(record)
        key, backup = self.second_vault()
        args = {"sessionId": key, "raw": backup, "expectedData": first["data"]}
        for changed, text in [
            (dict(args, expectedData=None), CHANGED),
            (dict(args, expectedData=first["data"][:-4] + "AAA="), CHANGED),
            (dict(args, raw=first), "Ongeldige of beschadigde Vesmar-kluis."),
            (dict(args, sessionId="gone"), LOCKED),
        ]:
            before = host.vault_bytes()
            self.assertEqual(host.err("restore_backup", changed), text)
            self.assertEqual(host.vault_bytes(), before)

        self.assertIsNone(host.ok("restore_backup", args))
        stored = self.stored()
        self.assertEqual(stored["envelope"], backup)
        self.assertEqual(stored["meta"], PAUSED)
        [copy] = stored["archives"]
        self.assertEqual(sorted(copy), ["createdAt", "envelope", "reason"])
        self.assertEqual(copy["envelope"], first)
        self.assertEqual(copy["reason"], "backup-restore")
        self.assertRegex(copy["createdAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$")
        text = host.vault_bytes().decode()
        self.assertIn('"archives":[{"createdAt":', text)
        self.assertIn('"envelope":{"cipher":{"iv":', text)
        self.assertIn('"meta":{"drivePaused":true,"enabled":false}', text)
        self.assertEqual(host.call("drive_status").raw,
                         '{"configured":false,"label":"Synchronisatie gepauzeerd","paused":true}')
        # The session the page opened on the backup goes on.
        self.assertEqual(host.ok("read_record")["envelope"], backup)
        host.ok("copy_sensitive", {"sessionId": key, "value": "x"})

        # The replaced vault leaves as its own backup file, under the reserve-copy name.
        target = self.outside("reserve.json")
        shown, reply = self.export(key, target, archiveIndex=0)
        self.assertEqual(reply.raw, '{"saved":true}')
        self.assertTrue(shown["name"].endswith("-reserve-1.vesmar.json"), shown["name"])
        with open(target, "rb") as f:
            self.assertEqual(f.read(), pretty(first))
        self.assertEqual(host.err("export_file", {"sessionId": key, "kind": "backup", "archiveIndex": 1}),
                         "Deze reservekopie bestaat niet.")

    def test_restore_without_a_stored_vault_and_the_limit_of_ten(self):
        host = self.host
        key, backup = self.second_vault()
        self.assertEqual(host.err("restore_backup", {"sessionId": key, "raw": backup, "expectedData": "x"}), CHANGED)
        self.assertIsNone(host.ok("restore_backup", {"sessionId": key, "raw": backup, "expectedData": None}))
        self.assertEqual(self.stored(), {"envelope": backup, "meta": PAUSED, "archives": []})

        filler = {"createdAt": "0", "envelope": structural_envelope(5)}
        for copies, allowed in [(10, False), (9, True)]:
            host.store({"envelope": backup, "meta": {}, "archives": [filler] * copies})
            args = {"sessionId": key, "raw": backup, "expectedData": backup["data"]}
            if allowed:
                host.ok("restore_backup", args)
                self.assertEqual(len(self.stored()["archives"]), 10)
            else:
                before = host.vault_bytes()
                self.assertEqual(host.err("restore_backup", args), TEN_COPIES)
                self.assertEqual(host.vault_bytes(), before)

    def test_copies_saved_to_files_no_longer_hold_a_restore_back(self):
        host = self.host
        backup_password, other_password = "another long password", "a third long password"
        other = host.ok("create_vault", {"passphrase": other_password})["envelope"]
        _, backup = self.second_vault()
        copies = [{"createdAt": str(n), "envelope": structural_envelope(5)} for n in range(10)]
        host.store({"envelope": backup, "meta": {}, "archives": copies})

        def restore_other():
            """A restore of the other vault, through a session the page opened on it."""
            key = host.ok("unlock_vault", {"raw": other, "passphrase": other_password})["key"]
            return host.call("restore_backup", {"sessionId": key, "raw": other, "expectedData": backup["data"]})

        self.assertEqual(restore_other().error, TEN_COPIES)

        # Saving one copy, as the text advises; a save the user cancels marks nothing.
        key = host.ok("unlock_vault", {"raw": backup, "passphrase": backup_password})["key"]
        _, reply = self.export(key, None, archiveIndex=3)
        self.assertEqual(reply.raw, '{"cancelled":true}')
        self.assertNotIn("saved", self.stored()["archives"][3])
        _, reply = self.export(key, self.outside("copy-4.json"), archiveIndex=3)
        self.assertEqual(reply.raw, '{"saved":true}')
        stored = self.stored()
        self.assertEqual([copy.get("saved") for copy in stored["archives"]], [None] * 3 + [True] + [None] * 6)
        self.assertEqual({k: v for k, v in stored["archives"][3].items() if k != "saved"}, copies[3])

        # The saved copy, and only it, makes room for the vault the restore replaces.
        self.assertIsNone(restore_other().error)
        stored = self.stored()
        self.assertEqual(stored["envelope"], other)
        self.assertEqual(stored["archives"][:9], copies[:3] + copies[4:])
        self.assertEqual(stored["archives"][9]["envelope"], backup)

    def test_a_vault_already_kept_as_a_copy_is_not_kept_twice(self):
        host = self.host
        key, backup = self.second_vault()
        host.store({"envelope": backup, "meta": {}, "archives": [{"createdAt": "1", "envelope": backup}]})
        other = host.ok("create_vault", {"passphrase": "a third long password"})
        host.ok("restore_backup", {"sessionId": other["key"], "raw": other["envelope"],
                                   "expectedData": backup["data"]})
        self.assertEqual(self.stored()["archives"], [{"createdAt": "1", "envelope": backup}])

    def test_reserve_copy_behind_an_earlier_master_password(self):
        host = self.host
        # A protected copy that the open session cannot unseal, unlockable with PASSWORD alone.
        earlier = host.ok("create_vault", {"passphrase": PASSWORD})["envelope"]
        key, current = host.create("another long password")
        sealed = {"version": 1, "iv": "AAAAAAAAAAAAAAAA", "data": "AAAAAAAAAAAAAAAAAAAAAA=="}
        element = {"archiveUnlock": earlier, "createdAt": None, "retiredEnvelope": sealed}
        host.store({"envelope": current, "meta": {}, "archives": [element, "not a copy"]})
        base = {"sessionId": key, "kind": "backup", "archiveIndex": 0}
        self.assertEqual(host.call("export_file", base).raw, '{"needsArchivePassword":true}')
        self.assertEqual(host.call("export_file", dict(base, archiveIndex=1)).raw, '{"needsArchivePassword":true}')
        for password, text in [
            ("wrong password of some length", "Ongeldige of beschadigde Vesmar-kluis."),
            (PASSWORD, "Dit bestand is beschadigd of hoort bij een andere kluis."),
        ]:
            self.assertEqual(host.err("export_file", dict(base, archivePassword=password)), text)
        self.assertEqual(host.err("export_file", dict(base, archiveIndex=1, archivePassword="x")),
                         "Ongeldige reservekopie.")
        self.assertEqual(host.dialogs, [])

    def test_the_storage_lock_lets_one_operation_run_at_a_time(self):
        host = self.host
        key, envelope = host.create()
        export = self.start("export_file", {"sessionId": key, "kind": "backup"})
        host.next_dialog()
        self.assertEqual(host.control("storage"), {"busy": True, "picking": True})
        # The focus moving to our dialog is no loss of focus; another program in front is, at each tick.
        host.control("window", event="blur")
        host.tick()
        self.assertEqual(host.take_events(), [])
        host.control("window", event="other-app-active")
        host.tick()
        self.assertEqual(host.take_events(), ["vesmar-desktop-blurred"])

        before = host.vault_bytes()
        restore = self.start("restore_backup", {"sessionId": key, "raw": envelope, "expectedData": envelope["data"]})
        importing = self.start("import_file", {"kind": "backup"})
        host.control("pool")  # a round trip: both are on their way to the lock
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(host.dialogs, [])
        host.control("dialog", answer=None)
        self.assertEqual(host.wait(export).raw, '{"cancelled":true}')
        # The import's dialog opens only once the export let go of the lock.
        self.assertEqual(host.answer_dialog(None)["type"], "open")
        self.assertEqual(host.wait(importing).raw, '{"cancelled":true}')
        self.assertIsNone(host.wait(restore).value)
        self.assertEqual(self.stored()["meta"], PAUSED)
        self.assertEqual(host.control("storage"), {"busy": False, "picking": False})

    def test_a_poisoned_storage_lock(self):
        host = self.host
        key, envelope = host.create()
        host.control("poison", object="storage")
        before = host.vault_bytes()
        for cmd, args in [
            ("export_file", {"sessionId": key, "kind": "backup"}),
            ("import_file", {"kind": "backup"}),
            ("restore_backup", {"sessionId": key, "raw": envelope, "expectedData": envelope["data"]}),
        ]:
            self.assertEqual(host.err(cmd, args), WAIT, cmd)
        self.assertEqual(host.dialogs, [])
        self.assertEqual(host.vault_bytes(), before)


if __name__ == "__main__":
    unittest.main()
