"""Stores a vault in a data folder through the testhost's own commands: a new, empty one, or one
holding the given items.

usage: store_vault.py TESTHOST DATA_FOLDER PASSWORD
"""
import json
import subprocess
import sys


class Refused(Exception):
    pass


class Testhost:
    """One testhost on a data folder, answering one JSON request per line."""

    def __init__(self, testhost, folder):
        self.process = subprocess.Popen([str(testhost), str(folder)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.last = 0

    def call(self, command, args):
        self.last += 1
        self.process.stdin.write(json.dumps({"id": self.last, "cmd": command, "args": args}) + "\n")
        self.process.stdin.flush()
        for line in self.process.stdout:
            reply = json.loads(line)
            if reply.get("id") == self.last:
                if "ok" not in reply:
                    raise Refused(f"{command} failed: {reply.get('error')}")
                return reply["ok"]
        raise Refused(f"the testhost ended before answering {command}")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


def store_vault(testhost, folder, password, items=None):
    """A vault under PASSWORD in FOLDER, empty or holding ITEMS, written as the page writes it."""
    host = Testhost(testhost, folder)
    try:
        created = host.call("create_vault", {"passphrase": password})
        envelope = created["envelope"]
        if items is not None:
            envelope = host.call("encrypt_entries", {"sessionId": created["key"], "kdf": envelope["kdf"],
                                                     "entries": items, "base": envelope})
        host.call("write_record", {"record": {"envelope": envelope, "meta": {}, "archives": []}, "expectedData": None})
        host.call("lock_sessions", {})
    finally:
        host.close()


if __name__ == "__main__":
    try:
        store_vault(*sys.argv[1:4])
    except Refused as refused:
        sys.exit(f"store_vault: {refused}")
