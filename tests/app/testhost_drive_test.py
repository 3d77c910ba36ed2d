"""Folder synchronisation through the test host: connecting a folder through the folder dialog, syncing
with a second device played by the independent Python implementation, compaction, the device list, and
folders that hold hostile or damaged files."""

import contextlib
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from testhost import PASSWORD, HostTestCase, structural_envelope

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import drive_files  # noqa: E402
import make_fixtures  # noqa: E402

FAILURE = ("Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft "
           "bewaard.")
WAIT = "Wacht tot het bijwerken klaar is."
CHOOSE_FIRST = "Kies eerst je Vesmar-map."
TOO_MANY_VERSIONS = "Deze map bevat te veel Vesmar-versies. Er is niets overschreven."
NOT_DOWNLOADED = "Een Vesmar-versie is nog niet gedownload. Bewaar de map lokaal en probeer opnieuw."
TOO_MANY_DEVICE_FILES = "Er staan te veel apparaatbestanden in deze map."
NOT_WRITABLE = "De map is niet beschrijfbaar."
NOT_STORED_SAFELY = "Deze versie kon niet veilig in de map worden opgeslagen."
DATA = "Vesmar-gegevens"


def item(title):
    return {"createdAt": "2026-01-01T00:00:00Z", "favorite": False, "id": "8d4c1a52-1f6e-4b0e-9a57-2f1d0c3b4a59",
            "notes": "", "password": "", "title": title, "updatedAt": "2026-01-01T00:00:00Z", "url": "",
            "username": ""}


class DriveTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self._shared = tempfile.TemporaryDirectory()
        self.shared = os.path.join(self._shared.name, "Gedeeld")
        os.mkdir(self.shared)

    def tearDown(self):
        super().tearDown()
        self._shared.cleanup()

    def connect(self, path=None):
        request = self.host.send({"cmd": "choose_drive_folder"})
        shown = self.host.answer_dialog(path or self.shared)
        self.assertEqual(shown["type"], "folder")
        return self.host.wait(request)

    def data_files(self):
        folder = os.path.join(self.shared, DATA)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def nodes(self):
        return [name for name in self.data_files() if name.endswith(".sync")]

    def sync(self, key, can_pull=True, choice=None):
        return self.host.call("drive_sync", {"sessionId": key, "canPull": can_pull, "choice": choice})

    @staticmethod
    def read_bytes(path):
        with open(path, "rb") as f:
            return f.read()

    def read_json(self, path):
        return json.loads(self.read_bytes(path))

    def vault_key(self, envelope):
        return drive_files.vault_key(envelope, PASSWORD)

    def test_connecting_cancelling_status_and_preview(self):
        host = self.host
        self.assertEqual(host.ok("drive_status"), {"configured": False})
        self.assertEqual(host.err("drive_preview"), CHOOSE_FIRST)
        request = host.send({"cmd": "choose_drive_folder"})
        host.next_dialog()
        self.assertTrue(host.control("storage")["picking"])
        host.control("dialog", answer=None)
        self.assertEqual(host.wait(request).value, {"cancelled": True})
        self.assertFalse(host.control("storage")["picking"])
        self.assertFalse(os.path.exists(host.path("drive-folder.json")))

        self.assertEqual(self.connect().value, {"configured": True, "label": "Gedeeld"})
        self.assertEqual(host.ok("drive_status"), {"configured": True, "label": "Gedeeld"})
        self.assertEqual(host.ok("drive_preview"), {"versions": []})
        record = json.loads(host.vault_bytes())
        self.assertEqual(record, {"archives": [], "envelope": None, "meta": {"drivePaused": False, "enabled": False}})
        first = self.read_json(host.path("drive-folder.json"))
        self.connect()
        self.assertNotEqual(self.read_json(host.path("drive-folder.json"))["id"], first["id"])

        self.assertIsNone(host.ok("disconnect_drive_folder"))
        self.assertEqual(host.ok("drive_status"), {"configured": False})
        self.assertIsNone(host.ok("disconnect_drive_folder"))

    def test_a_pause_a_damaged_record_and_a_poisoned_storage_lock(self):
        host = self.host
        self.connect()
        host.store({"envelope": structural_envelope(5), "meta": {"drivePaused": True}, "archives": []})
        self.assertEqual(host.call("drive_status").raw,
                         '{"configured":false,"label":"Synchronisatie gepauzeerd","paused":true}')
        for cmd, args in [("drive_sync", {"sessionId": "s", "canPull": True}), ("drive_preview", None),
                          ("drive_devices", {"sessionId": "s"})]:
            self.assertEqual(host.err(cmd, args), CHOOSE_FIRST)
        with open(host.path("vault.json"), "w") as f:
            f.write("")
        damaged = "Je kluisbestand is beschadigd."
        self.assertEqual(host.err("drive_status"), damaged)
        for cmd, args in [("drive_sync", {"sessionId": "s", "canPull": False, "choice": None}),
                          ("drive_preview", None), ("drive_devices", {"sessionId": "s"}),
                          ("disconnect_drive_folder", None)]:
            self.assertEqual(host.err(cmd, args), damaged)
        self.assertEqual(self.connect().error, damaged)
        host.control("poison", object="storage")
        before = host.vault_bytes()
        self.assertEqual(host.err("choose_drive_folder"), "Er loopt al een mapbewerking.")
        for cmd, args in [("drive_sync", {"sessionId": "s", "canPull": True}), ("drive_preview", None),
                          ("drive_devices", {"sessionId": "s"}), ("disconnect_drive_folder", None)]:
            self.assertEqual(host.err(cmd, args), WAIT)
        self.assertEqual(host.dialogs, [])
        self.assertEqual(host.vault_bytes(), before)

    def test_first_sync_writes_files_that_verify_in_python_and_a_second_device_is_merged(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        reply = self.sync(key, can_pull=False)
        self.assertEqual(reply.raw, '{"detail":"","kind":"synced","label":"Map bijgewerkt","versions":[]}')
        [ours] = self.nodes()
        vault_key = self.vault_key(envelope)
        folder = os.path.join(self.shared, DATA)
        body = drive_files.read_node(self.read_bytes(os.path.join(folder, ours)), vault_key)
        self.assertEqual(body["parents"], [])
        self.assertEqual(body["envelope"], make_fixtures.read_envelope(json.dumps(envelope)))
        [presence] = [n for n in self.data_files() if n.endswith(".device")]
        report = drive_files.read_presence(self.read_bytes(os.path.join(folder, presence)), vault_key)
        self.assertEqual((report["platform"], report["name"]), ("Windows", "Windows"))
        meta = json.loads(host.vault_bytes())["meta"]
        self.assertEqual(meta["drive"]["heads"], [body["id"]])

        # A second device writes a newer state on top of ours; it is pulled here.
        newer = drive_files.reseal(body["envelope"], vault_key, [item("Van de telefoon")])
        theirs, data = drive_files.make_node(vault_key, newer, [body["id"]], 1_800_000_000_500, device="iPhone")
        with open(os.path.join(folder, f"vesmar-{theirs['id']}.sync"), "wb") as f:
            f.write(data)
        pulled = self.sync(key, can_pull=True)
        self.assertTrue(pulled.ok, pulled.error)
        self.assertEqual(pulled.value["kind"], "synced")
        opened = host.ok("open_with_key", {"sessionId": key, "raw": pulled.value["envelope"]})
        self.assertEqual(opened[0]["title"] if isinstance(opened, list) else opened["entries"][0]["title"],
                         "Van de telefoon")
        self.assertEqual(json.loads(host.vault_bytes())["meta"]["drive"]["heads"], [theirs["id"]])
        # Nothing new: the same answer without a node or an envelope.
        self.assertEqual(self.sync(key).value["kind"], "synced")
        self.assertEqual(len(self.nodes()), 2)
        self.assertFalse([n for n in self.data_files() if n.endswith(".tmp")])

    def test_eleven_nodes_compact_to_five_files(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        vault_key = self.vault_key(envelope)
        folder = os.path.join(self.shared, DATA)
        chain = self.chain_of_eleven(key, envelope)
        reply = self.sync(key, can_pull=True)
        self.assertTrue(reply.ok, reply.error)
        names = self.nodes()
        self.assertEqual(len(names), 5)
        kept = {f"vesmar-{body['id']}.sync" for body, _ in chain[7:]}
        self.assertTrue(kept <= set(names))
        [checkpoint] = set(names) - kept
        raw = self.read_bytes(os.path.join(folder, checkpoint))
        body = drive_files.read_node(raw, vault_key)
        self.assertEqual(body["parents"], [chain[10][0]["id"]])
        self.assertEqual(body["retired"], sorted(b["id"] for b, _ in chain[:7]))
        eleventh = json.loads(chain[10][1])["body"]["envelope"]
        self.assertIn(drive_files.canonical(eleventh), raw)
        self.assertEqual(json.loads(host.vault_bytes())["meta"]["drive"]["heads"], [body["id"]])
        self.assertEqual(self.sync(key).value["kind"], "synced")
        self.assertEqual(len(self.nodes()), 5)

    def chain_of_eleven(self, key, envelope):
        """Our first node and ten of a second device on top of it; answers [(body, bytes)] oldest first."""
        vault_key = self.vault_key(envelope)
        folder = os.path.join(self.shared, DATA)
        self.assertTrue(self.sync(key, can_pull=False).ok)
        [ours] = self.nodes()
        data = self.read_bytes(os.path.join(folder, ours))
        body = drive_files.read_node(data, vault_key)
        parent, chain = [body["id"]], [(body, data)]
        for i in range(10):
            state = drive_files.reseal(make_fixtures.read_envelope(json.dumps(envelope)), vault_key, [item(f"{i}")])
            body, data = drive_files.make_node(vault_key, state, parent, 1_800_000_000_000 + i)
            with open(os.path.join(folder, f"vesmar-{body['id']}.sync"), "wb") as f:
                f.write(data)
            parent = [body["id"]]
            chain.append((body, data))
        return chain

    def test_a_save_that_straddles_a_settled_conflict_keeps_the_loser_and_the_folder_state(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        self.assertTrue(self.sync(key, can_pull=False).ok)
        vault_key = self.vault_key(envelope)
        folder = os.path.join(self.shared, DATA)
        [ours] = self.nodes()
        first = drive_files.read_node(self.read_bytes(os.path.join(folder, ours)), vault_key)
        phone = drive_files.reseal(first["envelope"], vault_key, [item("Van de telefoon")])
        theirs, data = drive_files.make_node(vault_key, phone, [first["id"]], 1_800_000_000_500, device="iPhone")
        with open(os.path.join(folder, f"vesmar-{theirs['id']}.sync"), "wb") as f:
            f.write(data)
        local = host.save(key, envelope, [item("Lokaal")])
        self.assertEqual(self.sync(key).value["kind"], "conflict")

        # The page's next save reads the record, then the user keeps the local vault, then the save writes.
        record = host.ok("read_record")
        sealed = host.ok("encrypt_entries", {"sessionId": key, "kdf": local["kdf"], "entries": [item("Later")],
                                             "base": local})
        settled = self.sync(key, choice="local")
        self.assertEqual(settled.value["kind"], "synced", settled.error)
        after_settling = json.loads(host.vault_bytes())
        record["envelope"] = sealed
        host.ok("write_record", {"record": record, "expectedData": local["data"]})
        stored = json.loads(host.vault_bytes())
        [copy] = stored["archives"]
        self.assertEqual(make_fixtures.read_envelope(json.dumps(copy["envelope"])),
                         make_fixtures.read_envelope(json.dumps(drive_files.read_node(data, vault_key)["envelope"])))
        self.assertEqual(stored["meta"], after_settling["meta"])
        # The folder state is the settlement's, so the next run pushes the save as this device's own.
        pushed = self.sync(key)
        self.assertEqual(pushed.value["kind"], "synced", pushed.raw)
        self.assertEqual(len(self.nodes()), 4)

    def test_a_data_subfolder_picked_connects_the_folder_it_lies_in(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        self.assertTrue(self.sync(key, can_pull=False).ok)
        nodes = self.nodes()
        for picked in [os.path.join(self.shared, DATA), os.path.join(self.shared, DATA) + os.sep]:
            with self.subTest(picked=picked):
                self.assertEqual(self.connect(picked).value, {"configured": True, "label": "Gedeeld"})
                self.assertEqual(self.read_json(host.path("drive-folder.json"))["path"], self.shared)
                self.assertEqual(self.sync(key).value["kind"], "synced")
                self.assertFalse(os.path.exists(os.path.join(self.shared, DATA, DATA)))
                self.assertEqual(self.nodes(), nodes)

    def test_a_compaction_killed_between_its_steps_is_finished_by_the_next_run(self):
        # The checkpoint is in the folder, but the process ended before the record was rewritten, with
        # none, some or all of the retired files deleted.
        for deleted in [0, 3, 7]:
            with self.subTest(deleted=deleted):
                host = self.host
                key, envelope = host.create()
                self.connect()
                vault_key = self.vault_key(envelope)
                folder = os.path.join(self.shared, DATA)
                chain = self.chain_of_eleven(key, envelope)
                head = json.loads(chain[10][1])["body"]
                retired = sorted(b["id"] for b, _ in chain[:7])
                checkpoint, data = drive_files.make_node(vault_key, head["envelope"], [head["id"]],
                                                         1_800_000_001_000, retired=retired)
                checkpoint_name = f"vesmar-{checkpoint['id']}.sync"
                with open(os.path.join(folder, checkpoint_name), "wb") as f:
                    f.write(data)
                for body, _ in chain[:deleted]:
                    os.unlink(os.path.join(folder, f"vesmar-{body['id']}.sync"))
                self.assertEqual(host.ok("drive_preview")["versions"][0]["id"], checkpoint["id"])

                reply = self.sync(key, can_pull=True)
                self.assertTrue(reply.ok, reply.error)
                self.assertEqual(reply.value["kind"], "synced")
                kept = {f"vesmar-{body['id']}.sync" for body, _ in chain[7:]} | {checkpoint_name}
                self.assertEqual(set(self.nodes()), kept)
                self.assertEqual(self.read_bytes(os.path.join(folder, checkpoint_name)), data)
                self.assertEqual(json.loads(host.vault_bytes())["meta"]["drive"]["heads"], [checkpoint["id"]])
                self.assertEqual(self.sync(key).value["kind"], "synced")
                self.assertEqual(set(self.nodes()), kept)
                self.assertFalse([n for n in self.data_files() if n.endswith(".tmp")])
                self.tearDown()
                self.setUp()

    def presence_of_ours(self):
        [name] = [n for n in self.data_files() if n.endswith(".device")]
        return name, self.read_bytes(os.path.join(self.shared, DATA, name))

    @contextlib.contextmanager
    def leased(self, path):
        """Holds a lease on the file, so that another process's open that may not wait fails; asked to
        give it up, the holder holds on. Yields the list of those requests."""
        asked = []
        previous = signal.signal(signal.SIGIO, lambda *_: asked.append(True))
        self.addCleanup(signal.signal, signal.SIGIO, previous)
        held = os.open(path, os.O_RDONLY)
        try:
            try:
                fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_WRLCK)
            except OSError as error:
                self.skipTest(f"no file leases here: {error}")
            yield asked
            fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_UNLCK)
        finally:
            os.close(held)

    def first_push(self):
        """A new vault pushed to the folder; answers (key, envelope, vault key, our report's lastSeen)."""
        key, envelope = self.host.create()
        self.connect()
        vault_key = self.vault_key(envelope)
        self.assertTrue(self.sync(key, can_pull=False).ok)
        seen = drive_files.read_presence(self.presence_of_ours()[1], vault_key)["lastSeen"]
        return key, envelope, vault_key, seen

    def test_a_device_identity_in_any_form_is_used_as_it_stands(self):
        host = self.host
        key, _ = host.create()
        self.connect()
        device = uuid.uuid4()
        # Three forms give a report under a name that no listing takes up; the device goes on syncing.
        for form in ["{%s}" % device, device.hex, device.urn]:
            with self.subTest(form=form):
                with open(host.path("device-identity.json"), "w") as f:
                    json.dump(form, f)
                host.advance(120_000)
                self.assertEqual(host.ok("drive_devices", {"sessionId": key}), {"devices": [], "ignored": 0})
                self.assertIn(f"vesmar-device-{form}.device", self.data_files())
                self.assertEqual(self.sync(key).value["kind"], "synced")
        upper = str(device).upper()
        with open(host.path("device-identity.json"), "w") as f:
            json.dump(upper, f)
        host.advance(120_000)
        [ours] = host.ok("drive_devices", {"sessionId": key})["devices"]
        self.assertEqual((ours["id"], ours["current"]), (upper, True))

        # A report that cannot be opened fails the list with its own text.
        with self.leased(os.path.join(self.shared, DATA, f"vesmar-device-{upper}.device")):
            self.assertEqual(host.err("drive_devices", {"sessionId": key}), "Apparaatbestand is niet beschikbaar.")
        # A missing identity is made anew, in the form this edition writes.
        os.unlink(host.path("device-identity.json"))
        host.advance(120_000)
        [ours, theirs] = host.ok("drive_devices", {"sessionId": key})["devices"]
        self.assertEqual((theirs["id"], ours["current"], theirs["current"]), (upper, True, False))
        self.assertEqual(ours["id"], self.read_json(host.path("device-identity.json")))
        self.assertRegex(ours["id"], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

    def test_presence_is_rewritten_at_most_every_120_seconds_per_connection(self):
        host = self.host
        key, _, vault_key, seen = self.first_push()
        name, first = self.presence_of_ours()
        host.advance(119_999)
        self.assertTrue(self.sync(key).ok)
        self.assertEqual(self.presence_of_ours(), (name, first))
        host.advance(1)
        self.assertTrue(self.sync(key).ok)
        second = self.presence_of_ours()[1]
        self.assertEqual(drive_files.read_presence(second, vault_key)["lastSeen"], seen + 120_000)
        # A new connection to the same folder is another memo key: written at once.
        self.connect()
        host.advance(1_000)
        self.assertTrue(self.sync(key).ok)
        third = self.presence_of_ours()[1]
        self.assertEqual(drive_files.read_presence(third, vault_key)["lastSeen"], seen + 121_000)

    def test_reports_of_other_devices_that_just_arrived_stay_whatever_their_time(self):
        # A report goes only once its file has also lain unchanged in the folder for 30 days, which a
        # test of the files' own times (tests/app/drive_time_test.cpp) shows; one delivered just now is
        # a device still syncing, however far its clock is behind this one.
        key, envelope, vault_key, now = self.first_push()
        vault = drive_files.vault_id(envelope["kdf"]["salt"])
        month = 2_592_000_000
        folder = os.path.join(self.shared, DATA)
        other_vault = drive_files.vault_id("c29tZSBvdGhlciBzYWx0")

        def plant(directory, last_seen, vault_id=vault, damage=False):
            device = "1a2b3c4d-5e6f-4a7b-8c9d-%012x" % len(planted)
            body, data = drive_files.make_presence(vault_key, vault_id, device, last_seen, platform="iPhone")
            if damage:
                data = data.replace(b'"iPhone"', b'"iPhonf"')
            name = f"vesmar-device-{device}.device"
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
            planted.append(name)
            return name

        planted = []
        in_root = plant(self.shared, now - month - 1)
        kept = [plant(folder, now - month - 1), plant(folder, now - month), plant(folder, now + 1_000),
                plant(folder, 0, vault_id=other_vault), plant(folder, 0, damage=True)]
        self.assertTrue(self.sync(key).ok)
        listed = set(self.data_files())
        self.assertIn(in_root, listed)
        self.assertTrue(set(kept) <= listed)
        self.assertEqual(len([n for n in listed if n.endswith(".device")]), len(kept) + 2)

    def test_a_lock_in_the_middle_of_a_sync_writes_nothing(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        self.assertTrue(self.sync(key, can_pull=False).ok)
        newer = host.save(key, envelope, [item("Lokaal")])
        before, nodes_before = host.vault_bytes(), self.nodes()
        # Holding the record lock stops the sync after its scan, before it plans.
        with open(host.path("vault.lock"), "a") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            request = host.send({"cmd": "drive_sync", "args": {"sessionId": key, "canPull": True}})
            while not host.control("storage")["busy"]:
                pass
            host.ok("lock_sessions")
            fcntl.flock(held, fcntl.LOCK_UN)
        self.assertEqual(host.wait(request).error, "Je kluis is vergrendeld. Open hem opnieuw.")
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(self.nodes(), nodes_before)
        # Unlocked again, the next sync pushes the change that the locked one left.
        key = host.ok("unlock_vault", {"raw": newer, "passphrase": PASSWORD})["key"]
        self.assertEqual(self.sync(key).value["kind"], "synced")
        self.assertEqual(len(self.nodes()), 2)

    def test_hostile_files_answer_their_texts_and_change_nothing(self):
        host = self.host
        key, envelope = host.create()
        self.connect()
        self.assertTrue(self.sync(key, can_pull=False).ok)
        folder = os.path.join(self.shared, DATA)
        odd = os.path.join(folder, "vesmar-0f8e2a34-5b6c-4d7e-8f90-a1b2c3d4e5f6.sync")
        outside = os.path.join(self._shared.name, "elders.txt")
        with open(outside, "w") as f:
            f.write("{}")

        def plant_fifo():
            os.mkfifo(odd)

        def plant_link():
            os.symlink(outside, odd)

        def plant_dir():
            os.mkdir(odd)

        def plant_foreign():
            other = make_fixtures.make_envelope(5, "een ander wachtwoord", [], password_wrap=False)[0]
            other_key = make_fixtures.derive_key("een ander wachtwoord", make_fixtures.unb64(other["kdf"]["salt"], 32))
            body, data = drive_files.make_node(other_key, other, [], 1, node_id=os.path.basename(odd)[7:43])
            with open(odd, "wb") as f:
                f.write(data)

        for name, plant in [("fifo", plant_fifo), ("link", plant_link), ("directory", plant_dir),
                            ("another vault", plant_foreign)]:
            with self.subTest(name):
                before = host.vault_bytes()
                files_before = self.data_files()
                plant()
                started = time.monotonic()
                self.assertEqual(self.sync(key).error, FAILURE)
                if name != "another vault":
                    # The preview checks no tags: it has no session.
                    self.assertEqual(host.err("drive_preview"), FAILURE)
                self.assertLess(time.monotonic() - started, 60)
                self.assertEqual(host.vault_bytes(), before)
                self.assertEqual(sorted(set(self.data_files()) - {os.path.basename(odd)}), files_before)
                self.assertFalse(host.control("storage")["busy"])
                if os.path.isdir(odd) and not os.path.islink(odd):
                    os.rmdir(odd)
                else:
                    os.unlink(odd)

        # A presence file one byte too large fails the device list, whatever else is there.
        big = os.path.join(folder, "vesmar-device-1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d.device")
        with open(big, "wb") as f:
            f.write(b" " * 16_001)
        self.assertEqual(host.err("drive_devices", {"sessionId": key}), "Ongeldig apparaatbestand.")
        os.unlink(big)
        devices = host.ok("drive_devices", {"sessionId": key})
        self.assertEqual(devices["ignored"], 0)
        self.assertEqual([d["current"] for d in devices["devices"]], [True])

    def folder_state(self):
        """Every file of the chosen folder and its data subfolder, by relative path, with its bytes."""
        found = {}
        for directory, _, names in os.walk(self.shared):
            for name in names:
                path = os.path.join(directory, name)
                found[os.path.relpath(path, self.shared)] = self.read_bytes(path)
        return found

    def assert_sync_refused(self, key, text):
        """The sync answers `text` and leaves the vault record and every file of the folder as they were."""
        before, files_before = self.host.vault_bytes(), self.folder_state()
        self.assertEqual(self.sync(key).error, text)
        self.assertEqual(self.host.vault_bytes(), before)
        self.assertEqual(self.folder_state(), files_before)

    def newer_node_of_another_device(self, vault_key, directory):
        """A second device's state on top of our only node, written into `directory`; answers its path."""
        [ours] = self.nodes()
        body = drive_files.read_node(self.read_bytes(os.path.join(self.shared, DATA, ours)), vault_key)
        newer = drive_files.reseal(body["envelope"], vault_key, [item("Van de telefoon")])
        theirs, data = drive_files.make_node(vault_key, newer, [body["id"]], 1_800_000_000_500, device="iPhone")
        path = os.path.join(directory, f"vesmar-{theirs['id']}.sync")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_sync_that_waits_or_conflicts_writes_nothing(self):
        host = self.host
        key, envelope, vault_key, _ = self.first_push()
        # Left in the chosen folder, where the tidying of a synced run would move it.
        theirs = self.newer_node_of_another_device(vault_key, self.shared)
        # Past the presence interval: a run that reported this device would rewrite its file now.
        host.advance(120_000)
        before, files_before = host.vault_bytes(), self.folder_state()
        pending = self.sync(key, can_pull=False)
        self.assertEqual(pending.raw, '{"detail":"","kind":"pending","label":"Nieuwe versie wacht tot je klaar '
                                      'bent","versions":[]}')
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(self.folder_state(), files_before)

        host.save(key, envelope, [item("Lokaal")])
        before = host.vault_bytes()
        conflict = self.sync(key, can_pull=True)
        self.assertTrue(conflict.ok, conflict.error)
        self.assertEqual(conflict.value["kind"], "conflict")
        self.assertEqual([v["id"] for v in conflict.value["versions"]], [os.path.basename(theirs)[7:43]])
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(self.folder_state(), files_before)

    def test_more_node_files_than_a_folder_may_hold_overwrite_nothing(self):
        host = self.host
        key, _, _, _ = self.first_push()
        folder = os.path.join(self.shared, DATA)
        # With our own node, one more than a folder may hold; the surplus files are never parsed.
        surplus = []
        for _ in range(2_000):
            surplus.append(os.path.join(folder, f"vesmar-{uuid.uuid4()}.sync"))
            with open(surplus[-1], "wb") as f:
                f.write(b"x")
        before, files_before = host.vault_bytes(), self.folder_state()
        record_before = self.read_bytes(host.path("drive-folder.json"))
        self.assertEqual(self.sync(key).error, TOO_MANY_VERSIONS)
        self.assertEqual(host.err("drive_preview"), TOO_MANY_VERSIONS)
        self.assertEqual(self.connect().error, TOO_MANY_VERSIONS)
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(self.folder_state(), files_before)
        self.assertEqual(self.read_bytes(host.path("drive-folder.json")), record_before)
        # At the bound every file is read, and the stand-ins are refused as no nodes.
        os.unlink(surplus.pop())
        self.assertEqual(self.sync(key).error, FAILURE)
        for path in surplus:
            os.unlink(path)
        self.assertEqual(self.sync(key).value["kind"], "synced")

    def test_a_node_file_whose_content_has_not_arrived_is_waited_for(self):
        host = self.host
        key, _, vault_key, _ = self.first_push()
        theirs = self.newer_node_of_another_device(vault_key, os.path.join(self.shared, DATA))
        before, files_before = host.vault_bytes(), self.folder_state()
        # As a file-sync client does while it still fetches the content.
        with self.leased(theirs) as asked:
            self.assertEqual(self.sync(key).error, NOT_DOWNLOADED)
            self.assertTrue(asked)
            self.assertEqual(host.err("drive_preview"), NOT_DOWNLOADED)
        self.assertEqual(host.vault_bytes(), before)
        self.assertEqual(self.folder_state(), files_before)
        pulled = self.sync(key)
        self.assertTrue(pulled.ok, pulled.error)
        self.assertIn("envelope", pulled.value)

    def test_a_65th_presence_file_fails_the_device_list(self):
        host = self.host
        key, _, _, _ = self.first_push()

        def plant(i):
            # The chosen folder's files count with the data subfolder's.
            directory = self.shared if i % 2 else os.path.join(self.shared, DATA)
            with open(os.path.join(directory, f"vesmar-device-{uuid.uuid4()}.device"), "wb") as f:
                f.write(b"{}")

        for i in range(63):
            plant(i)
        devices = host.ok("drive_devices", {"sessionId": key})
        self.assertEqual(devices["ignored"], 63)
        self.assertEqual([d["current"] for d in devices["devices"]], [True])
        plant(63)
        self.assertEqual(host.err("drive_devices", {"sessionId": key}), TOO_MANY_DEVICE_FILES)

    @contextlib.contextmanager
    def immutable(self, path):
        """`path` takes no new entry, whoever asks: the permissions would not stop a test run as root."""
        try:
            subprocess.run(["chattr", "+i", path], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError) as error:
            self.skipTest(f"no immutable folders here: {error}")
        try:
            yield
        finally:
            subprocess.run(["chattr", "-i", path], check=True, capture_output=True)

    def test_a_data_folder_that_takes_no_new_file_keeps_the_vault(self):
        host = self.host
        key, envelope, _, _ = self.first_push()
        host.save(key, envelope, [item("Lokaal")])
        with self.immutable(os.path.join(self.shared, DATA)):
            self.assert_sync_refused(key, NOT_WRITABLE)
        self.assertEqual(self.sync(key).value["kind"], "synced")
        self.assertEqual(len(self.nodes()), 2)

    def test_a_node_name_that_is_taken_is_not_replaced(self):
        host = self.host
        key, envelope = host.create()
        host.control("ids", seed=20)
        self.connect()
        self.assertTrue(self.sync(key, can_pull=False).ok)
        host.save(key, envelope, [item("Lokaal")])
        # The same sequence once more: the node this sync writes draws the id, and so the file name, of
        # the node already there.
        host.control("ids", seed=20)
        self.assert_sync_refused(key, NOT_STORED_SAFELY)
        # The next id is free.
        self.assertEqual(self.sync(key).value["kind"], "synced")
        self.assertEqual(len(self.nodes()), 2)

    def test_syncs_queued_behind_the_folder_dialog_wait_and_leave_the_threads_free(self):
        host = self.host
        key, _ = host.create()
        self.connect()
        request = host.send({"cmd": "choose_drive_folder"})
        host.next_dialog()
        # More syncs than either pool has threads at the start: none is refused for being busy, each waits
        # for the dialog to be answered.
        syncs = [host.send({"cmd": "drive_sync", "args": {"sessionId": key, "canPull": True}}) for _ in range(12)]
        # An unlock needs threads of both pools; it still answers while the dialog stays open.
        envelope = json.loads(host.vault_bytes())["envelope"]
        unlocked = host.call("unlock_vault", {"raw": envelope, "passphrase": PASSWORD})
        self.assertTrue(unlocked.ok, unlocked.error)
        self.assertEqual([s for s in syncs if s in host._replies], [])
        host.control("dialog", answer=None)
        self.assertEqual(host.wait(request).value, {"cancelled": True})
        # Each ran once the dialog let go of the lock, and met the session that the unlock replaced.
        self.assertEqual([host.wait(s).error for s in syncs], ["Je kluis is vergrendeld. Open hem opnieuw."] * 12)
        self.assertEqual(self.sync(unlocked.value["key"]).value["kind"], "synced")

if __name__ == "__main__":
    unittest.main()
