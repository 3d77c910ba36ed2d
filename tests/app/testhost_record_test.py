"""The vault record file through read_record and write_record."""

import fcntl
import json
import os
import stat
import unittest

from testhost import Host, HostTestCase, canonical_envelope, item, structural_envelope

CHANGED = "Je kluis is ondertussen gewijzigd. Probeer opnieuw."
RECOVERY_STEPS = "Gebruik de herstelstappen om je kluis te vervangen."
SECURE_RECOVERY_STEPS = "Gebruik de beveiligde herstelstappen om je kluis te vervangen."
CHOOSE_FOLDER = "Kies eerst bewust een nieuwe Vesmar-map om synchronisatie te hervatten."
INVALID_VAULT = "Ongeldige of beschadigde Vesmar-kluis."
DAMAGED = "Je kluisbestand is beschadigd."
EMPTY_RECORD = '{"envelope":null,"meta":{},"archives":[]}'


def waiting_for_lock(pid):
    """Whether process `pid` waits for a flock lock (the kernel lists waiters with "->")."""
    with open("/proc/locks") as locks:
        return any(fields[1:3] == ["->", "FLOCK"] and fields[5] == str(pid)
                   for fields in (line.split() for line in locks) if len(fields) > 5)


def record_text(envelope, meta="{}", archives="[]"):
    return '{"envelope":%s,"meta":%s,"archives":%s}' % (canonical_envelope(envelope), meta, archives)


class RecordTest(HostTestCase):

    def write(self, record, expected=None, **kwargs):
        args = {"record": record}
        if expected is not None or "expected_present" in kwargs:
            args["expectedData"] = expected
        return self.host.call("write_record", args)

    def test_no_vault_yet_then_the_first_save_and_its_bytes(self):
        host = self.host
        self.assertEqual(host.call("read_record").raw, EMPTY_RECORD)
        self.assertFalse(os.path.exists(host.path("vault.json")))
        key, envelope = host.create()
        # The envelope of the reply came sorted; the file holds its canonical member order.
        self.assertEqual(host.vault_bytes().decode(), record_text(envelope))
        self.assertTrue(os.path.exists(host.path("vault.lock")))
        self.assertEqual(host.call("read_record").raw, record_text(envelope))
        self.assertEqual(stat.S_IMODE(os.stat(host.path("vault.json")).st_mode), 0o600)

        # The save road: the new envelope comes back in its canonical order and opens with the session.
        entries = [item("Bank"), item("Mail", notes="x\ny")]
        sealed = host.save(key, envelope, entries)
        self.assertEqual(host.call("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"], "entries": [],
                                                       "base": sealed}).raw.split(",")[0], '{"format":"orvel-vault"')
        self.assertEqual(host.vault_bytes().decode(), record_text(sealed))
        opened = host.ok("open_with_key", {"sessionId": key, "raw": sealed})
        self.assertEqual([e["title"] for e in opened], ["Bank", "Mail"])
        self.assertEqual(list(opened[0]), sorted(opened[0]))

        # The page's own keys of meta are written as it sends them, their objects sorted; the reserve
        # copies and the folder's state stay as stored, whatever the page's copy holds.
        host.store(dict(json.loads(host.vault_bytes()), meta={"drive": {"b": 2, "a": 1}},
                        archives=[{"y": True, "x": None}]))
        record = host.ok("read_record")
        record["meta"] = {"z": {"d": 1, "c": 2}, "drive": {"heads": []}}
        record["archives"] = []
        record["unknown"] = "dropped"
        self.assertTrue(self.write(record, sealed["data"]).ok)
        self.assertEqual(host.vault_bytes().decode(),
                         record_text(sealed, '{"drive":{"a":1,"b":2},"z":{"c":2,"d":1}}', '[{"x":null,"y":true}]'))

    def test_expected_data_guards_the_stored_vault(self):
        host = self.host
        key, first = host.create()
        second = host.save(key, first, [item()])
        stored = host.vault_bytes()
        record = host.ok("read_record")
        for expected in [None, first["data"], second["data"][:-4] + "AAA="]:
            with self.subTest(expected=expected):
                reply = self.write(record, expected, expected_present=True)
                self.assertEqual(reply.error, CHANGED)
                self.assertEqual(host.vault_bytes(), stored)
        self.assertEqual(host.err("write_record", {"record": record}), CHANGED)
        self.assertEqual(host.vault_bytes(), stored)
        self.assertTrue(self.write(record, second["data"]).ok)

    def test_a_save_that_reads_nothing_first_is_guarded_by_the_stored_vault(self):
        # The page writes the new envelope with the meta it read at unlock and no reserve copies, without
        # reading the record again: what other writers changed meanwhile is the host's to keep or refuse.
        host = self.host
        key, first = host.create()
        base = host.save(key, first, [item("Bank")])
        read_at_unlock = {"drive": {"heads": ["n1"]}, "own": 1}
        changes = [
            # A folder run or a reserve copy changed only what the host keeps: the save goes over it.
            ("folder state and reserve copies", lambda: base, '{"drive":{"heads":["n2"]},"own":1}',
             '[{"x":1}]'),
            # Another save or a sync replaced the vault: refused with the stored file as it was.
            ("another vault", lambda: host.save(key, base, [item("Mail")]), None, None),
        ]
        for name, stored_envelope, written_meta, written_archives in changes:
            with self.subTest(name):
                stored = stored_envelope()
                host.store({"envelope": stored, "meta": {"drive": {"heads": ["n2"]}, "own": 1},
                            "archives": [{"x": 1}]})
                before = host.vault_bytes()
                sealed = host.ok("encrypt_entries", {"sessionId": key, "kdf": base["kdf"], "entries": [item("Post")],
                                                     "base": base})
                reply = self.write({"envelope": sealed, "meta": read_at_unlock, "archives": []}, base["data"])
                if written_meta is None:
                    self.assertEqual(reply.error, CHANGED)
                    self.assertEqual(host.vault_bytes(), before)
                else:
                    self.assertTrue(reply.ok)
                    self.assertEqual(host.vault_bytes().decode(), record_text(sealed, written_meta, written_archives))
                    base = sealed

    def test_only_the_envelope_a_session_sealed_as_it_stands_goes_unchecked(self):
        # The session keeps what it sealed last, so that the write and the next save need not decrypt it
        # again; a copy differing anywhere that matters is decrypted and refused as before.
        host = self.host
        key, envelope = host.create()
        sealed = host.ok("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"], "entries": [item("Bank")],
                                             "base": envelope})
        stored = host.vault_bytes()
        data = sealed["data"]

        def other(symbol):
            return "B" if symbol == "A" else "A"

        altered = {
            "a symbol of the ciphertext": dict(sealed, data=data[:20] + other(data[20]) + data[21:]),
            "a symbol of the tag": dict(sealed, data=data[:-6] + other(data[-6]) + data[-5:]),
            "the nonce": dict(sealed, cipher=dict(sealed["cipher"], iv=envelope["cipher"]["iv"])),
        }
        for what, copy in altered.items():
            with self.subTest(what):
                self.assertEqual(self.write({"envelope": copy}, envelope["data"]).error,
                                 "Open je kluis opnieuw voordat je deze wijziging bewaart.")
                self.assertEqual(host.vault_bytes(), stored)
                self.assertIsNotNone(host.call("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"],
                                                                   "entries": [], "base": copy}).error)
        self.assertTrue(self.write({"envelope": sealed}, envelope["data"]).ok)
        resealed = host.save(key, sealed, [item("Mail")])
        self.assertEqual([e["title"] for e in host.ok("open_with_key", {"sessionId": key, "raw": resealed})], ["Mail"])

    def test_a_stored_version_6_vault_stays_in_its_generation(self):
        host = self.host
        key, envelope = host.create()
        stored = host.vault_bytes()
        cases = [
            ({"envelope": None}, RECOVERY_STEPS),
            ({}, RECOVERY_STEPS),
            ({"envelope": structural_envelope(5, salt=envelope["kdf"]["salt"])}, SECURE_RECOVERY_STEPS),
            ({"envelope": structural_envelope(6)}, SECURE_RECOVERY_STEPS),
            ({"envelope": dict(envelope, kdf=dict(envelope["kdf"], salt=structural_envelope(6)["kdf"]["salt"]))},
             SECURE_RECOVERY_STEPS),
        ]
        for record, message in cases:
            with self.subTest(record=record):
                self.assertEqual(self.write(record, envelope["data"]).error, message)
                self.assertEqual(host.vault_bytes(), stored)
        self.assertEqual(len(RECOVERY_STEPS.encode()), 51)
        self.assertEqual(len(SECURE_RECOVERY_STEPS.encode()), 62)
        # The same generation, but an envelope no open session opens.
        forged = dict(structural_envelope(6), kdf=envelope["kdf"])
        self.assertEqual(self.write({"envelope": forged}, envelope["data"]).error,
                         "Open je kluis opnieuw voordat je deze wijziging bewaart.")
        self.assertEqual(host.vault_bytes(), stored)

        # After a credential change the pause stays until a folder is chosen again.
        paused = {"credentialRotation": True, "drivePaused": True, "enabled": False}
        current = host.save(key, envelope, [])
        host.store(dict(json.loads(host.vault_bytes()), meta=paused))
        for meta in [{"drivePaused": False}, {}, {"drivePaused": "true"}, []]:
            with self.subTest(meta=meta):
                stored = host.vault_bytes()
                reply = self.write({"envelope": current, "meta": meta}, current["data"])
                self.assertEqual(reply.error, CHOOSE_FOLDER)
                self.assertEqual(host.vault_bytes(), stored)
        host.store(dict(json.loads(host.vault_bytes()), meta={"drivePaused": True}))
        # With only drivePaused set, a save that clears it is not refused, and the pause stays: only
        # choosing a folder ends it.
        host.save(key, current, [], meta={"drivePaused": False})
        self.assertEqual(json.loads(host.vault_bytes())["meta"], {"drivePaused": True})

    def test_an_older_vault_may_be_replaced_by_any_valid_envelope_or_none(self):
        host = self.host
        v5 = structural_envelope(5)
        self.assertTrue(self.write({"envelope": v5}).ok)
        other = structural_envelope(4)
        self.assertTrue(self.write({"envelope": other}, v5["data"]).ok)
        self.assertTrue(self.write({"envelope": None}, other["data"]).ok)
        self.assertEqual(host.vault_bytes().decode(), EMPTY_RECORD)
        # An invalid new envelope is refused before anything is touched.
        self.assertEqual(self.write({"envelope": dict(v5, version=7)}).error, INVALID_VAULT)
        self.assertEqual(host.vault_bytes().decode(), EMPTY_RECORD)

    def test_stored_files_that_are_not_a_record(self):
        host = self.host
        path = host.path("vault.json")
        v5 = structural_envelope(5)
        cases = [
            (b"{}", None),
            (b"  [null]\n", None),
            (b"", DAMAGED),
            (b"\xef\xbb\xbf{}", DAMAGED),
            (b"{} {}", DAMAGED),
            (b'{"meta":{},"meta":{}}', DAMAGED),
            (b'{"archives":null}', DAMAGED),
            (b"[]", DAMAGED),
            (b"[null,{},[],1]", DAMAGED),
            (b"null", DAMAGED),
            (json.dumps({"envelope": dict(v5, version=7)}).encode(), INVALID_VAULT),
        ]
        for content, message in cases:
            with self.subTest(content=content[:40]):
                with open(path, "wb") as f:
                    f.write(content)
                if message is None:
                    self.assertEqual(host.call("read_record").raw, EMPTY_RECORD)
                    continue
                self.assertEqual(host.err("read_record"), message)
                self.assertEqual(self.write({"envelope": None}).error, message)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content, "a damaged file is never overwritten")

    def test_size_limit_of_the_stored_file(self):
        host = self.host
        path = host.path("vault.json")
        with open(path, "wb") as f:
            f.write(b"{}" + b" " * (64_000_000 - 2))
        self.assertEqual(host.call("read_record").raw, EMPTY_RECORD)
        with open(path, "ab") as f:
            f.write(b" ")
        self.assertEqual(host.err("read_record"), "Het lokale bestand is te groot.")
        self.assertEqual(self.write({"envelope": None}).error, "Het lokale bestand is te groot.")
        self.assertEqual(os.path.getsize(path), 64_000_001)

    def test_only_a_missing_file_means_no_vault(self):
        host = self.host
        path = host.path("vault.json")
        os.symlink("vault.json", path)  # a loop, never followed: a link is no vault of ours
        self.assertEqual(host.err("read_record"), "Je kluis kon niet worden gelezen.")
        self.assertEqual(self.write({"envelope": structural_envelope(5)}).error, "Je kluis kon niet worden gelezen.")
        self.assertTrue(os.path.islink(path))
        os.unlink(path)
        os.mkdir(path)
        self.assertEqual(host.err("read_record"), "Je kluis kon niet worden gelezen.")
        self.assertEqual(self.write({"envelope": structural_envelope(5)}).error, "Je kluis kon niet worden gelezen.")
        self.assertTrue(os.path.isdir(path))

    def test_write_failures_leave_the_stored_vault(self):
        host = self.host
        v5 = structural_envelope(5)
        self.assertTrue(self.write({"envelope": v5}).ok)
        stored = host.vault_bytes()
        # More than the writer takes.
        big = {"envelope": v5, "meta": {"notes": "x" * 64_000_000}}
        self.assertEqual(self.write(big, v5["data"]).error, "De lokale reservekopieën nemen te veel ruimte in.")
        self.assertEqual(host.vault_bytes(), stored)
        # A lock file that cannot be opened.
        os.unlink(host.path("vault.lock"))
        os.mkdir(host.path("vault.lock"))
        self.assertEqual(self.write({"envelope": None}, v5["data"]).error, "Opslag kon niet worden vergrendeld.")
        self.assertEqual(host.vault_bytes(), stored)
        self.assertEqual(sorted(os.listdir(host.folder)), ["vault.json", "vault.lock"])

    def test_a_save_waits_for_the_record_lock_and_then_sees_the_other_writers_record(self):
        host = self.host
        first = structural_envelope(5)
        self.assertTrue(self.write({"envelope": first}).ok)
        with open(host.path("vault.lock"), "r+b") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            pending = host.send({"cmd": "write_record",
                                 "args": {"record": {"envelope": structural_envelope(5)},
                                          "expectedData": first["data"]}})
            # Wait until the test host is blocked on the lock (a waiter shows in /proc/locks).
            while not waiting_for_lock(host.proc.pid):
                pass
            # Another writer replaces the vault meanwhile.
            other = structural_envelope(5)
            with open(host.path("vault.json"), "w") as f:
                f.write(json.dumps({"envelope": other}))
            fcntl.flock(lock, fcntl.LOCK_UN)
        self.assertEqual(host.wait(pending).error, CHANGED)
        self.assertEqual(json.loads(host.vault_bytes())["envelope"], other)

    def test_the_private_folder_is_made_for_the_user_alone(self):
        with Host() as outer:
            nested = outer.path("a", "b", "nl.vesmar.desktop")
            with Host(nested) as host:
                self.assertEqual(host.call("read_record").raw, EMPTY_RECORD)
                for folder in [outer.path("a"), outer.path("a", "b"), nested]:
                    self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
            with open(outer.path("file"), "w"):
                pass
            with Host(outer.path("file", "below")) as host:
                self.assertEqual(host.err("read_record"), "Appopslag is niet beschikbaar.")


if __name__ == "__main__":
    unittest.main()
