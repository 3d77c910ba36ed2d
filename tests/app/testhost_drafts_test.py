"""Editor drafts through the commands: the one sealed draft per vault key, its leases, the snapshot's
checks, the picture kept in a file of its own, and the checkpoint that locking stores."""

import base64
import json
import os
import re
import shutil
import tempfile
import unittest
import uuid

from testhost import HostTestCase, Host, PASSWORD

LOCKED = "Je kluis is vergrendeld. Open hem opnieuw."
INVALID = "Ongeldig concept."
UNAVAILABLE = "Concept niet beschikbaar."
CLOSED = "Dit concept is gesloten."
TOO_LARGE = "Het concept is te groot."
DAMAGED = "Het concept is beschadigd."
UNREADABLE = "Concept kon niet worden gelezen."
IMAGE_MISSING = "De conceptafbeelding ontbreekt."
IMAGE_INVALID = "Ongeldige conceptafbeelding."
INVALID_VAULT = "Ongeldige of beschadigde Vesmar-kluis."
MARKER = "plain-text-marker-9f3a"

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
with open(os.path.join(FIXTURES, "picture-100x80.jpg"), "rb") as f:
    PICTURE = {"mime": "image/jpeg", "width": 100, "height": 80, "data": base64.b64encode(f.read()).decode()}

DRAFT_FILE = re.compile(r"^draft-[0-9a-f]{64}\.json$")
IMAGE_FILE = re.compile(r"^draft-image-[0-9a-f]{64}\.json$")


def snapshot(title="Bank", password=MARKER, image=None, **extra):
    draft = {"title": title, "username": "anna", "password": password, "url": "", "notes": "",
             "favorite": False, "type": "login", "fields": {}, "extraFields": []}
    if image is not None:
        draft["image"] = image
    return dict({"draft": draft, "originalId": None, "originalUpdatedAt": None, "chosen": True}, **extra)


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class DraftsTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self.key, self.envelope = self.host.create()

    def unlock(self):
        self.key = self.host.ok("unlock_vault", {"raw": self.envelope, "passphrase": PASSWORD})["key"]
        return self.key

    def begin(self, draft_id, snap=None):
        return self.host.call("begin_draft", {"sessionId": self.key, "id": draft_id, "snapshot": snap or snapshot()})

    def save(self, draft_id, revision, snap=None):
        return self.host.call("save_draft", {"sessionId": self.key, "id": draft_id, "revision": revision,
                                             "snapshot": snap or snapshot()})

    def read(self):
        return self.host.ok("read_draft", {"sessionId": self.key})

    def draft_files(self):
        return sorted(name for name in os.listdir(self.host.folder) if DRAFT_FILE.match(name))

    def image_files(self):
        return sorted(name for name in os.listdir(self.host.folder) if IMAGE_FILE.match(name))

    def stored(self):
        [name] = self.draft_files()
        with open(self.host.path(name), encoding="utf-8") as f:
            return f.read()

    def test_a_draft_survives_locking_and_follows_its_revisions(self):
        host, draft_id = self.host, str(uuid.uuid4())
        self.assertIsNone(self.read())
        self.assertEqual(self.save(draft_id, 1).error, CLOSED)
        self.assertIsNone(self.begin(draft_id, snapshot("Eerst")).value)
        self.assertEqual(self.read(), {"id": draft_id, "revision": 0, "snapshot": snapshot("Eerst")})
        host.ok("lock_sessions")
        self.assertEqual(host.err("read_draft", {"sessionId": self.key}), LOCKED)
        self.unlock()
        self.assertEqual(self.read()["revision"], 0)
        # Only a higher revision of the same open draft is stored; late answers are ignored quietly.
        for revision, title, stored_revision, stored_title in [
            (2, "Twee", 2, "Twee"), (2, "Nogmaals", 2, "Twee"), (1, "Oud", 2, "Twee"),
            (18446744073709551615, "Laatste", 18446744073709551615, "Laatste"), (5, "Na", 18446744073709551615, "Laatste"),
        ]:
            with self.subTest(revision=revision, title=title):
                self.assertIsNone(self.save(draft_id, revision, snapshot(title)).value)
                reply = self.read()
                self.assertEqual((reply["revision"], reply["snapshot"]["draft"]["title"]), (stored_revision, stored_title))
        # The reply's members in their order, as the page receives them.
        self.assertTrue(host.call("read_draft", {"sessionId": self.key}).raw.startswith('{"id":"%s","revision":' % draft_id))
        self.assertIsNone(self.begin(draft_id, snapshot("Opnieuw")).value)
        self.assertEqual(self.read()["snapshot"]["draft"]["title"], "Laatste", "the same id begins nothing")
        self.assertEqual(len(self.draft_files()), 1)

    def test_a_second_editor_replaces_the_draft_and_the_first_is_ignored(self):
        first, second = str(uuid.uuid4()), str(uuid.uuid4())
        self.begin(first, snapshot("Eerste"))
        self.assertIsNone(self.begin(second, snapshot("Tweede")).value)
        self.assertIsNone(self.save(first, 7, snapshot("Laat")).value)
        self.assertIsNone(self.host.ok("clear_draft", {"sessionId": self.key, "id": first}))
        self.assertEqual(self.read(), {"id": second, "revision": 0, "snapshot": snapshot("Tweede")})
        self.assertEqual(len(self.draft_files()), 1, "one draft file per vault key")

    def test_clearing_and_discarding_close_the_draft_for_good(self):
        host = self.host
        for closing in ["clear", "discard"]:
            with self.subTest(closing=closing):
                draft_id = str(uuid.uuid4())
                self.begin(draft_id)
                self.save(draft_id, 3, snapshot("Drie"))
                if closing == "clear":
                    self.assertIsNone(host.ok("clear_draft", {"sessionId": self.key, "id": draft_id}))
                else:
                    self.assertIsNone(host.ok("discard_draft", {"id": draft_id}))
                self.assertIsNone(self.read())
                record = json.loads(self.stored())
                self.assertEqual(list(record), ["id", "revision", "closed", "sealed"])
                self.assertEqual((record["id"], record["revision"], record["closed"]), (draft_id, 3, True))
                if closing == "discard":
                    self.assertEqual(record["sealed"], {"version": 1, "iv": "", "data": ""})
                else:
                    self.assertNotEqual(record["sealed"]["data"], "")
                # A closed draft stays closed: neither a save nor a new begin with its id opens it.
                self.assertIsNone(self.save(draft_id, 9).value)
                self.assertIsNone(self.begin(draft_id).value)
                self.assertIsNone(self.read())

    def test_discarding_needs_a_lease_and_no_session(self):
        host, draft_id = self.host, str(uuid.uuid4())
        # Neither begun nor read here: nothing is written, not even for a text that is no id.
        self.assertIsNone(host.ok("discard_draft", {"id": draft_id}))
        self.assertIsNone(host.ok("discard_draft", {"id": "not an id"}))
        self.begin(draft_id)
        before = self.stored()
        host.ok("lock_sessions")
        # After the lock the draft is still closed through its lease, and only once.
        self.assertIsNone(host.ok("discard_draft", {"id": draft_id}))
        after = self.stored()
        self.assertNotEqual(before, after)
        self.assertIsNone(host.ok("discard_draft", {"id": draft_id}))
        self.assertEqual(self.stored(), after)

    def test_a_new_process_holds_no_lease_until_it_reads_the_draft(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        self.host.close()
        draft_id = str(uuid.uuid4())
        with Host(folder) as first:
            self.host = first
            self.key, self.envelope = first.create()
            self.begin(draft_id, snapshot("Bewaard"))
        self.host = Host(folder)
        self.unlock()
        self.assertIsNone(self.host.ok("discard_draft", {"id": draft_id}))
        self.assertEqual(self.read()["snapshot"]["draft"]["title"], "Bewaard", "the unleased discard closed nothing")
        self.assertIsNone(self.host.ok("discard_draft", {"id": draft_id}))
        self.assertIsNone(self.read())

    def test_a_poisoned_lease_table_refuses_taking_and_dropping(self):
        host, draft_id = self.host, str(uuid.uuid4())
        self.begin(draft_id)
        host.control("poison", object="drafts")
        self.assertEqual(self.begin(str(uuid.uuid4())).error, UNAVAILABLE)
        self.assertEqual(host.err("read_draft", {"sessionId": self.key}), UNAVAILABLE)
        self.assertEqual(host.err("discard_draft", {"id": draft_id}), UNAVAILABLE)
        # Saving takes no lease and goes on.
        self.assertIsNone(self.save(draft_id, 1).value)

    def test_a_poisoned_session_table_stops_discarding(self):
        host, draft_id = self.host, str(uuid.uuid4())
        self.begin(draft_id)
        host.control("poison", object="sessions")
        self.assertEqual(host.err("discard_draft", {"id": draft_id}), UNAVAILABLE)
        self.assertEqual(host.err("read_draft", {"sessionId": self.key}), "Sessie is niet beschikbaar.")

    def test_snapshot_checks(self):
        title_only = snapshot()
        title_only["draft"] = {"title": "   "}
        blank = snapshot("\u2003 ")
        blank["draft"]["extraFields"] = [{"id": str(uuid.uuid4()), "label": " ", "value": "x", "secret": False}]
        untitled = snapshot()
        del untitled["draft"]["title"]
        for name, snap, expected in [
            ("draft is a list", {"draft": []}, INVALID),
            ("draft is text", {"draft": "x"}, INVALID),
            ("no draft", {"originalId": None}, INVALID_VAULT),
            ("no title", untitled, INVALID_VAULT),
            ("unknown type", dict(snapshot(), draft=dict(snapshot()["draft"], type="nope")), INVALID_VAULT),
            ("originalId not a UUID", snapshot(originalId="item-1"), INVALID),
            ("originalId a number", snapshot(originalId=5), None),
            ("originalId upper case", snapshot(originalId=str(uuid.uuid4()).upper()), None),
            ("blank title and label", blank, None),
            ("only a title", title_only, INVALID_VAULT),
        ]:
            with self.subTest(name):
                draft_id = str(uuid.uuid4())
                reply = self.begin(draft_id, snap)
                self.assertEqual(reply.error, expected)
                if expected is None:
                    self.assertEqual(self.read()["snapshot"], snap, "stored as sent, blanks included")
                    self.assertEqual(self.save(draft_id, 1, snap).error, None)
                else:
                    self.assertEqual(self.save(draft_id, 1, snap).error, expected)
                    self.assertNotEqual((self.read() or {}).get("id"), draft_id)
        self.assertEqual(self.begin("draft-1").error, INVALID)
        for form in ["{%s}" % uuid.uuid4(), "urn:UUID:%s" % uuid.uuid4(), uuid.uuid4().hex.upper()]:
            self.assertIsNone(self.begin(form).value, form)

    def test_the_snapshot_size_limit(self):
        base = snapshot(pad="")
        room = 1_500_000 - len(compact(base).encode())
        for extra, expected in [(0, None), (1, TOO_LARGE)]:
            with self.subTest(extra=extra):
                snap = snapshot(pad="p" * (room + extra))
                self.assertEqual(len(compact(snap).encode()), 1_500_000 + extra)
                self.assertEqual(self.begin(str(uuid.uuid4()), snap).error, expected)
        self.assertEqual(len(self.read()["snapshot"]["pad"]), room)

    def test_a_picture_lies_in_its_own_file_written_once(self):
        draft_id = str(uuid.uuid4())
        self.begin(draft_id, snapshot(image=None))
        self.assertEqual(self.image_files(), [], "a picture of null writes nothing")
        reordered = dict(reversed(list(PICTURE.items())))
        self.save(draft_id, 1, snapshot(image=PICTURE))
        [image] = self.image_files()
        first = os.stat(self.host.path(image))
        self.save(draft_id, 2, snapshot("Anders", image=reordered))
        self.assertEqual(self.image_files(), [image], "the same picture, whatever its member order")
        self.assertEqual(os.stat(self.host.path(image)).st_ino, first.st_ino, "and it is not rewritten")
        self.assertLess(len(self.stored()), len(PICTURE["data"]), "the draft file holds no picture")
        self.assertEqual(self.read()["snapshot"], snapshot("Anders", image=reordered))
        os.remove(self.host.path(image))
        self.assertEqual(self.host.err("read_draft", {"sessionId": self.key}), IMAGE_MISSING)
        # The next save of that picture writes its file again.
        self.save(draft_id, 3, snapshot(image=PICTURE))
        self.assertEqual(self.image_files(), [image])
        with open(self.host.path(image), "w") as f:
            f.write('{"version":1,"iv":"x"}')
        self.assertEqual(self.host.err("read_draft", {"sessionId": self.key}), IMAGE_INVALID)
        with open(self.host.path(image), "w") as f:
            f.write(" " * 1_500_001)
        self.assertEqual(self.host.err("read_draft", {"sessionId": self.key}), IMAGE_INVALID)

    def test_a_snapshot_with_a_picture_just_below_the_limit_reads_back(self):
        base = snapshot(image=PICTURE, pad="")
        room = 1_500_000 - len(compact(base).encode())
        snap = snapshot(image=PICTURE, pad="p" * room)
        self.assertIsNone(self.begin(str(uuid.uuid4()), snap).value)
        self.assertEqual(self.read()["snapshot"], snap, "read back exactly as it was sent")

    def test_files_are_sealed_and_replaced_whole(self):
        host, draft_id = self.host, str(uuid.uuid4())
        self.begin(draft_id, snapshot(image=PICTURE))
        [name] = self.draft_files()
        inode = os.stat(host.path(name)).st_ino
        self.save(draft_id, 1, snapshot("Nieuw " + MARKER, image=PICTURE))
        self.assertNotEqual(os.stat(host.path(name)).st_ino, inode, "replaced by a new file, not rewritten in place")
        self.assertEqual(sorted(os.listdir(host.folder)), sorted(["vault.json", "vault.lock", name] + self.image_files()),
                         "no file is left half written")
        secrets = [MARKER.encode(), PICTURE["data"][:40].encode(), base64.b64decode(PICTURE["data"])[200:240]]
        for file_name in os.listdir(host.folder):
            with open(host.path(file_name), "rb") as f:
                content = f.read()
            for secret in secrets:
                self.assertNotIn(secret, content, file_name)
        record = json.loads(self.stored())
        self.assertEqual(set(record["sealed"]), {"version", "iv", "data"})
        # Another vault key finds no draft of this one.
        host.ok("lock_sessions")
        other = host.ok("create_vault", {"passphrase": PASSWORD})["key"]
        self.assertIsNone(host.ok("read_draft", {"sessionId": other}))

    def test_an_unreadable_draft_file_stops_every_draft_operation(self):
        host, draft_id = self.host, str(uuid.uuid4())
        self.begin(draft_id)
        [name] = self.draft_files()
        pending = {"sessionId": self.key, "id": draft_id, "revision": 9, "snapshot": snapshot()}
        for content, expected in [
            (b"{}", DAMAGED), (b"[1,2]", DAMAGED), (b"x" * 2_100_000, DAMAGED), (b"x" * 2_100_001, TOO_LARGE),
            (b'{"id":"a","id":"a","revision":0,"closed":false,"sealed":{"version":1,"iv":"","data":""}}', DAMAGED),
        ]:
            with self.subTest(content=content[:20], size=len(content)):
                with open(host.path(name), "wb") as f:
                    f.write(content)
                self.assertEqual(self.begin(str(uuid.uuid4())).error, expected)
                self.assertEqual(self.save(draft_id, 1).error, expected)
                self.assertEqual(host.err("read_draft", {"sessionId": self.key}), expected)
                self.assertEqual(host.err("clear_draft", {"sessionId": self.key, "id": draft_id}), expected)
                with open(host.path(name), "rb") as f:
                    self.assertEqual(f.read(), content, "left as it was")
        # A folder in the file's place cannot be read.
        os.remove(host.path(name))
        os.mkdir(host.path(name))
        self.assertEqual(self.begin(str(uuid.uuid4())).error, UNREADABLE)
        self.assertEqual(host.err("discard_draft", {"id": draft_id}), UNAVAILABLE)

    def test_sealed_content_that_does_not_open(self):
        draft_id = str(uuid.uuid4())
        self.begin(draft_id)
        [name] = self.draft_files()
        record = json.loads(self.stored())
        record["sealed"]["data"] = base64.b64encode(b"\0" * 40).decode()
        with open(self.host.path(name), "w") as f:
            json.dump(record, f)
        self.assertEqual(self.host.err("read_draft", {"sessionId": self.key}),
                         "Dit bestand is beschadigd of hoort bij een andere kluis.")
        # A new editor's draft replaces it.
        self.assertIsNone(self.begin(str(uuid.uuid4())).value)
        self.assertIsNotNone(self.read())

    def test_an_unknown_session_touches_no_file(self):
        host, draft_id = self.host, str(uuid.uuid4())
        for cmd, args in [("begin_draft", {"id": draft_id, "snapshot": snapshot()}),
                          ("save_draft", {"id": draft_id, "revision": 1, "snapshot": snapshot()}),
                          ("read_draft", {}), ("clear_draft", {"id": draft_id})]:
            with self.subTest(cmd=cmd):
                self.assertEqual(host.err(cmd, dict(args, sessionId="gone")), LOCKED)
        host.advance(301_000)
        self.assertEqual(self.begin(draft_id).error, LOCKED)
        self.assertEqual(self.draft_files(), [])

    def test_the_lock_checkpoint(self):
        host = self.host
        current, other = str(uuid.uuid4()), str(uuid.uuid4())

        def lock_with(draft_id, revision, title):
            pending = {"sessionId": self.key, "id": draft_id, "revision": revision,
                       "snapshot": snapshot(title)}
            self.assertIsNone(host.ok("lock_sessions", {"pendingDraft": pending}))
            self.unlock()
            return self.read()

        self.assertEqual(lock_with(current, 4, "Nieuw"), {"id": current, "revision": 4, "snapshot": snapshot("Nieuw")})
        for name, draft_id, revision, expected in [
            ("same revision", current, 4, (current, 4, "Nieuw")),
            ("lower revision", current, 2, (current, 4, "Nieuw")),
            ("another open draft", other, 9, (current, 4, "Nieuw")),
            ("higher revision", current, 5, (current, 5, "Hoger")),
        ]:
            with self.subTest(name):
                reply = lock_with(draft_id, revision, "Hoger" if name == "higher revision" else "Genegeerd")
                self.assertEqual((reply["id"], reply["revision"], reply["snapshot"]["draft"]["title"]), expected)
        # A closed draft of another editor is replaced; a closed draft of this one is not reopened.
        host.ok("discard_draft", {"id": current})
        self.assertIsNone(lock_with(current, 8, "Terug"))
        self.assertEqual(lock_with(other, 1, "Ander")["id"], other)
        # Refused pending drafts store nothing, and the vault locks all the same.
        for pending in [{"sessionId": self.key, "id": other, "revision": -1, "snapshot": snapshot("X")},
                        {"sessionId": self.key, "id": other, "revision": 1.5, "snapshot": snapshot("X")},
                        {"sessionId": self.key, "id": other, "revision": "3", "snapshot": snapshot("X")},
                        {"sessionId": self.key, "id": "item-1", "revision": 3, "snapshot": snapshot("X")},
                        {"id": other, "revision": 3, "snapshot": snapshot("X")},
                        {"sessionId": self.key, "id": other, "revision": 3},
                        "not an object"]:
            with self.subTest(pending=pending):
                old_key = self.key
                self.assertIsNone(host.ok("lock_sessions", {"pendingDraft": pending}))
                self.assertEqual(host.err("read_draft", {"sessionId": old_key}), LOCKED)
                self.unlock()
                self.assertEqual(self.read()["snapshot"]["draft"]["title"], "Ander")
        # An expired session stores nothing.
        host.advance(301_000)
        self.assertEqual(lock_with(other, 50, "Verlopen")["revision"], 1)


if __name__ == "__main__":
    unittest.main()
