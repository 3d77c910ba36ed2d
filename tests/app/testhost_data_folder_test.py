"""The data folder when a name in it holds something else than the program's own file (a pipe, a link
to a file outside, a dangling link, a folder, a socket), and the folder's own privacy."""

import base64
import os
import re
import socket
import stat
import tempfile
import unittest
import uuid

from testhost import Host, PASSWORD

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
with open(os.path.join(FIXTURES, "picture-100x80.jpg"), "rb") as f:
    PICTURE = {"mime": "image/jpeg", "width": 100, "height": 80, "data": base64.b64encode(f.read()).decode()}

VAULT_UNREADABLE = "Je kluis kon niet worden gelezen."
LOCK_UNAVAILABLE = "Opslag kon niet worden vergrendeld."
LOCAL_UNAVAILABLE = "Lokale opslag is niet beschikbaar."
LANGUAGE_NOT_SAVED = "The language preference could not be saved."
ICON_UNAVAILABLE = "Het diensticoon is niet beschikbaar."
SAVE_FAILED = "Opslaan is mislukt."
DRAFT_UNREADABLE = "Concept kon niet worden gelezen."
DRAFT_UNAVAILABLE = "Concept niet beschikbaar."
IMAGE_MISSING = "De conceptafbeelding ontbreekt."

KINDS = ["pipe", "link to a file outside", "dangling link", "folder", "socket"]
DRAFT_FILE = re.compile(r"^draft-[0-9a-f]{64}\.json$")
IMAGE_FILE = re.compile(r"^draft-image-[0-9a-f]{64}\.json$")


def snapshot(image=None):
    draft = {"title": "Bank", "username": "anna", "password": "pw", "url": "", "notes": "", "favorite": False,
             "type": "login", "fields": {}, "extraFields": []}
    if image is not None:
        draft["image"] = image
    return {"draft": draft, "originalId": None, "originalUpdatedAt": None, "chosen": True}


def place(kind, path, outside):
    if kind == "pipe":
        os.mkfifo(path, 0o600)
    elif kind == "link to a file outside":
        os.symlink(os.path.join(outside, "target.txt"), path)
    elif kind == "dangling link":
        os.symlink(os.path.join(outside, "absent.txt"), path)
    elif kind == "folder":
        os.mkdir(path)
    else:
        # The socket file stays after the socket is closed, with nobody accepting on it. Bound by its
        # name from inside the folder: the whole path may be longer than a socket address can be.
        here = os.getcwd()
        os.chdir(os.path.dirname(path))
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.bind(os.path.basename(path))
        finally:
            os.chdir(here)


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    else:
        os.unlink(path)


def what(path):
    """What stands under the name, links not followed."""
    mode = os.lstat(path).st_mode
    for test, name in [(stat.S_ISFIFO, "pipe"), (stat.S_ISLNK, "link"), (stat.S_ISDIR, "folder"),
                       (stat.S_ISSOCK, "socket"), (stat.S_ISREG, "file")]:
        if test(mode):
            return name
    return "other"


class OddFilesTest(unittest.TestCase):
    """Every file the program reads or writes in its folder, with each odd thing in its place, and the
    command that touches it: each answers with that file's own failure text (or, for a file that is
    replaced whole, replaces the odd thing), the host answers the next command, and nothing outside the
    folder is read into a reply, changed or created. A pipe that blocked would hang the host, and with it
    this test, until the test runner's time-out ends it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.outside = os.path.join(self.tmp.name, "outside")
        os.mkdir(self.outside)
        with open(os.path.join(self.outside, "target.txt"), "w") as f:
            # What a link would carry into the language setting if it were followed.
            f.write("nl")
        self.outside_stat = os.stat(os.path.join(self.outside, "target.txt"))
        self.host = Host(os.path.join(self.tmp.name, "nl.vesmar.desktop"))
        host = self.host
        self.key, self.envelope = host.create()
        self.draft_id = str(uuid.uuid4())
        host.ok("begin_draft", {"sessionId": self.key, "id": self.draft_id, "snapshot": snapshot(PICTURE)})
        host.ok("save_draft", {"sessionId": self.key, "id": self.draft_id, "revision": 1,
                               "snapshot": snapshot(PICTURE)})
        host.ok("set_interface_language", {"language": "nl"})
        host.ok("set_service_icons", {"enabled": True})
        names = os.listdir(host.folder)
        [self.draft_file] = [n for n in names if DRAFT_FILE.match(n)]
        [self.image_file] = [n for n in names if IMAGE_FILE.match(n)]
        self.baseline = {}
        for name in names:
            with open(host.path(name), "rb") as f:
                self.baseline[name] = f.read()

    def tearDown(self):
        self.host.close()
        self.tmp.cleanup()

    def restore(self):
        """Puts every file back as it was before the case."""
        host = self.host
        for name, content in self.baseline.items():
            path = host.path(name)
            if what(path) == "file":
                with open(path, "rb") as f:
                    if f.read() == content:
                        continue
            remove(path)
            with open(path, "wb") as f:
                f.write(content)
        # Reading the draft hands it out again, so that its lease is back for the next discard.
        host.ok("read_draft", {"sessionId": self.key})

    def assert_outside_untouched(self):
        self.assertEqual(os.listdir(self.outside), ["target.txt"])
        target = os.path.join(self.outside, "target.txt")
        with open(target) as f:
            self.assertEqual(f.read(), "nl")
        after = os.stat(target)
        self.assertEqual((after.st_mtime_ns, after.st_size), (self.outside_stat.st_mtime_ns,
                                                              self.outside_stat.st_size))

    def cases(self, kind):
        """(file, [(command, arguments, expected)], whether the write replaces the odd thing). The
        expected answer is the failure text, or a test of the reply's value."""
        record = {"envelope": self.envelope, "meta": {}, "archives": []}
        write = {"record": record, "expectedData": self.envelope["data"]}
        prepare = {"mode": "password", "expectedData": self.envelope["data"], "passphrase": PASSWORD,
                   "newPassphrase": "another long password", "recoveryKey": ""}
        draft = {"sessionId": self.key, "id": self.draft_id}
        return [
            ("vault.json", [("read_record", None, VAULT_UNREADABLE),
                            ("write_record", write, VAULT_UNREADABLE),
                            ("drive_status", None, VAULT_UNREADABLE),
                            ("prepare_credentials", prepare, VAULT_UNREADABLE)], False),
            ("vault.lock", [("write_record", write, LOCK_UNAVAILABLE),
                            ("prepare_credentials", prepare, LOCAL_UNAVAILABLE)], False),
            ("interface-language.v1", [("app_info", None, lambda value: value["interfaceLanguage"] == "en"),
                                       ("set_interface_language", {"language": "nl"}, LANGUAGE_NOT_SAVED)],
             False),
            # Replaced whole, so the odd thing goes, unless it is a folder, which a file cannot replace.
            ("service-icons-setting.json", [
                ("service_icon_status", None, ICON_UNAVAILABLE),
                ("set_service_icons", {"enabled": False},
                 SAVE_FAILED if kind == "folder" else lambda value: value == {"enabled": False})],
             kind != "folder"),
            (self.draft_file, [
                ("read_draft", {"sessionId": self.key}, DRAFT_UNREADABLE),
                ("save_draft", dict(draft, revision=5, snapshot=snapshot()), DRAFT_UNREADABLE),
                ("begin_draft", dict(draft, id=str(uuid.uuid4()), snapshot=snapshot()), DRAFT_UNREADABLE),
                ("clear_draft", draft, DRAFT_UNREADABLE),
                ("discard_draft", {"id": self.draft_id}, DRAFT_UNAVAILABLE)], False),
            # A picture is written only where nothing stands; a dangling link counts as nothing, and the
            # new file takes its place (the link's target is never created).
            (self.image_file, [
                ("read_draft", {"sessionId": self.key}, IMAGE_MISSING),
                ("save_draft", dict(draft, revision=2, snapshot=snapshot(PICTURE)), lambda value: value is None)],
             kind == "dangling link"),
        ]

    def test_every_file_with_each_odd_thing_in_its_place(self):
        host = self.host
        for kind in KINDS:
            for name, calls, replaced in self.cases(kind):
                with self.subTest(file=name, kind=kind):
                    path = host.path(name)
                    remove(path)
                    place(kind, path, self.outside)
                    placed = what(path)
                    for cmd, args, expected in calls:
                        reply = host.call(cmd, args)
                        if isinstance(expected, str):
                            self.assertEqual(reply.error, expected, f"{cmd}: {reply}")
                        else:
                            self.assertTrue(reply.ok and expected(reply.value), f"{cmd}: {reply}")
                    self.assertEqual(host.ok("device_status"), {"paired": False, "platform": "windows"})
                    self.assertEqual(what(path), "file" if replaced else placed)
                    self.assert_outside_untouched()
                    self.restore()


class FolderPrivacyTest(unittest.TestCase):

    def test_the_folder_and_its_parents_are_made_for_the_user_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "share", "nl.vesmar.desktop")
            with Host(folder) as host:
                host.ok("set_interface_language", {"language": "nl"})
                host.ok("set_service_icons", {"enabled": True})
            for path in [folder, os.path.dirname(folder)]:
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700, path)
            for name in ["interface-language.v1", "service-icons-setting.json"]:
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600, name)

    def test_a_folder_open_to_others_is_tightened_when_the_program_starts(self):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "nl.vesmar.desktop")
            os.mkdir(folder)
            os.chmod(folder, 0o755)
            with Host(folder) as host:
                # The first call answered: the start is behind us.
                host.ok("device_status")
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)


if __name__ == "__main__":
    unittest.main()
