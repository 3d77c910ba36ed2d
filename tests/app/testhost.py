"""A small driver for vesmar-testhost: one JSON object per line each way."""

import base64
import fcntl
import json
import os
import secrets
import subprocess
import tempfile
import threading
import unittest
import uuid

TESTHOST = os.environ.get("VESMAR_TESTHOST", "vesmar-testhost")
PASSWORD = "correct horse battery staple"


class Reply:
    def __init__(self, line):
        self.line = line
        self.message = json.loads(line)
        self.ok = "ok" in self.message
        self.value = self.message.get("ok")
        self.error = self.message.get("error")
        # The reply's JSON text exactly as the page would receive it.
        prefix = '{"id":%d,"ok":' % self.message["id"]
        self.raw = line[len(prefix):-1] if self.ok else None

    def __repr__(self):
        return self.line


class Host:
    """One test host process. `folder` defaults to a fresh temporary data folder."""

    def __init__(self, folder=None):
        self._tmp = None
        if folder is None:
            self._tmp = tempfile.TemporaryDirectory()
            folder = self._tmp.name
        self.folder = folder
        self.proc = subprocess.Popen([TESTHOST, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, encoding="utf-8", bufsize=1)
        self._stderr = []
        self._stderr_reader = threading.Thread(target=lambda: self._stderr.extend(self.proc.stderr), daemon=True)
        self._stderr_reader.start()
        self._next_id = 0
        self._replies = {}
        self.events = []
        self.dialogs = []
        self.lines = []
        self.closed = False

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def send(self, request):
        self._next_id += 1
        request = dict(request, id=self._next_id)
        self.proc.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        return self._next_id

    def _read_line(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the test host ended early: " + "".join(self._stderr))
        line = line.rstrip("\n")
        self.lines.append(line)
        message = json.loads(line)
        if "event" in message:
            self.events.append(message["event"])
        elif "dialog" in message:
            self.dialogs.append(message["dialog"])
        else:
            self._replies[message["id"]] = Reply(line)

    def wait(self, request_id):
        while request_id not in self._replies:
            self._read_line()
        return self._replies.pop(request_id)

    def next_dialog(self):
        """Waits for the next file or folder dialog to open; answers what it offers."""
        while not self.dialogs:
            self._read_line()
        return self.dialogs.pop(0)

    def answer_dialog(self, answer):
        """Answers the next dialog once it is open (a path, or None to cancel); answers what it offered."""
        shown = self.next_dialog()
        self.control("dialog", answer=answer)
        return shown

    def call(self, cmd, args=None, **kwargs):
        request = {"cmd": cmd}
        if args is not None:
            request["args"] = args
        return self.wait(self.send(request))

    def ok(self, cmd, args=None):
        reply = self.call(cmd, args)
        if not reply.ok:
            raise AssertionError(f"{cmd} failed: {reply.error}")
        return reply.value

    def err(self, cmd, args=None):
        reply = self.call(cmd, args)
        if reply.ok:
            raise AssertionError(f"{cmd} answered {reply.raw} instead of an error")
        return reply.error

    def control(self, name, **fields):
        reply = self.wait(self.send(dict(fields, control=name)))
        if not reply.ok:
            raise AssertionError(f"control {name} failed: {reply.error}")
        return reply.value

    def advance(self, ms, clock=None):
        fields = {"ms": ms}
        if clock:
            fields["clock"] = clock
        self.control("advance", **fields)

    def tick(self):
        self.control("tick")

    def elapse(self, ms, step=5000):
        """Lets time pass as it does while the program runs: a housekeeping tick at least every `step`
        milliseconds (a gap of more than 5 seconds between ticks is a sleep of the computer)."""
        while ms > 0:
            now = min(step, ms)
            self.advance(now)
            self.tick()
            ms -= now

    def take_events(self):
        events, self.events = self.events, []
        return events

    def close(self):
        """Ends input, collects every remaining line and checks a clean exit (no sanitizer report)."""
        if self.closed:
            return
        self.closed = True
        self.proc.stdin.close()
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
        code = self.proc.wait(timeout=120)
        self._stderr_reader.join(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        if self._tmp is not None:
            self._tmp.cleanup()
        if code != 0 or self._stderr:
            raise AssertionError(f"test host exit {code}: " + "".join(self._stderr))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is None:
            self.close()
        else:
            self.proc.kill()
            self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()

    # The page's roads

    def create(self, password=PASSWORD):
        """A new vault, stored as the page stores it. Answers (session id, envelope)."""
        reply = self.ok("create_vault", {"passphrase": password})
        self.ok("write_record", {"record": {"envelope": reply["envelope"], "meta": {}, "archives": []}})
        return reply["key"], reply["envelope"]

    def save(self, key, envelope, entries, meta=None):
        """encrypt_entries, read_record, write_record. Answers the new envelope."""
        sealed = self.ok("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"], "entries": entries,
                                             "base": envelope})
        record = self.ok("read_record")
        record["envelope"] = sealed
        if meta is not None:
            record["meta"] = meta
        self.ok("write_record", {"record": record, "expectedData": envelope["data"]})
        return sealed

    def store(self, record):
        """Writes vault.json as the given record, as the program's own writers do: under vault.lock and
        through a rename. How a test puts reserve copies or folder state in place, which the page's save
        never changes."""
        with open(self.path("vault.lock"), "a+b") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            temporary = self.path("vault.json.test-tmp")
            with open(temporary, "w") as f:
                json.dump(record, f, separators=(",", ":"), sort_keys=True)
            os.chmod(temporary, 0o600)
            os.replace(temporary, self.path("vault.json"))

    def vault_bytes(self):
        with open(self.path("vault.json"), "rb") as f:
            return f.read()


class HostTestCase(unittest.TestCase):
    """A test with a fresh test host and data folder of its own."""

    def setUp(self):
        self.host = Host()

    def tearDown(self):
        self.host.close()


def b64(n):
    return base64.b64encode(secrets.token_bytes(n)).decode()


def structural_envelope(version, salt=None):
    """An envelope that passes validation but that no session opens (random bytes throughout)."""
    envelope = {"format": "orvel-vault", "version": version,
                "kdf": {"name": "PBKDF2", "hash": "SHA-256", "iterations": 600000, "salt": salt or b64(32)},
                "cipher": {"name": "AES-GCM", "iv": b64(12)}, "data": b64(40)}
    if version == 6:
        envelope["passwordWrap"] = {"salt": b64(32), "iv": b64(12), "data": b64(48)}
    return envelope


def item(title="Bank", password="hunter2", notes=""):
    return {"id": str(uuid.uuid4()), "title": title, "username": "anna", "password": password,
            "url": "https://example.org", "notes": notes, "createdAt": "2026-12-05T09:04:07Z",
            "updatedAt": "2026-12-05T09:04:07Z", "favorite": False}


def canonical_envelope(envelope):
    """The envelope's compact canonical text, members in the format's order."""
    kdf, cipher = envelope["kdf"], envelope["cipher"]
    parts = [f'"format":{json.dumps(envelope["format"])}', f'"version":{envelope["version"]}',
             '"kdf":{"name":%s,"hash":%s,"iterations":%d,"salt":%s}' % (
                 json.dumps(kdf["name"]), json.dumps(kdf["hash"]), kdf["iterations"], json.dumps(kdf["salt"])),
             '"cipher":{"name":%s,"iv":%s}' % (json.dumps(cipher["name"]), json.dumps(cipher["iv"])),
             f'"data":{json.dumps(envelope["data"])}']
    if "recovery" in envelope:
        r = envelope["recovery"]
        parts.append('"recovery":{"iv":%s,"data":%s}' % (json.dumps(r["iv"]), json.dumps(r["data"])))
    if "passwordWrap" in envelope:
        w = envelope["passwordWrap"]
        parts.append('"passwordWrap":{"salt":%s,"iv":%s,"data":%s}' % (
            json.dumps(w["salt"]), json.dumps(w["iv"]), json.dumps(w["data"])))
    return "{" + ",".join(parts) + "}"
