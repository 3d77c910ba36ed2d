"""What one key typed in the editor costs the host: the draft writer's `save_draft` of the editor's
snapshot, sent to the release test host as the page sends it, one after another, with and without a
picture in the item. For each case: the snapshot's size, the test host's own processor time per key
(user and system, from /proc) and the median round trip of a key; beside them the same for
`touch_session`, which reaches the same dispatcher and session table and does nothing else, so that
what a key has over it is the draft's own work. The machine's load is printed with every case.

usage (after a release build):
  python3 bench/draft_keys.py [build/release/app/vesmar-testhost] [--keys N]
"""
import base64
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

TESTHOST = "build/release/app/vesmar-testhost"
PASSWORD = "koperen lamp in de werkkamer"
TEXT = "Kantoorrouter op de tweede verdieping "
TICKS = os.sysconf("SC_CLK_TCK")


# A picture the size of a phone photo after the host's normalising: the start of a baseline JPEG of
# 1280 by 960 followed by coded data that no check of a draft decodes.
def picture(size=234_000):
    header = bytes([0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x03, 0xC0, 0x05, 0x00,
                    0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01])
    coded = random.Random(7).randbytes(size - len(header))
    return {"mime": "image/jpeg", "width": 1280, "height": 960, "data": base64.b64encode(header + coded).decode()}


# The editor's snapshot of a server item being typed, as the page's draft writer sends it.
def snapshot(title, image):
    draft = {
        "id": "3f2c1b0a-9e8d-4c7b-a6f5-e4d3c2b1a090", "title": title, "type": "server",
        "username": "beheerder@kantoor.example", "password": "Vb7#kq2!Lz9@wR4$", "url": "https://beheer.kantoor.example",
        "notes": "Rack 3, tweede verdieping. Sleutel bij de receptie; onderhoud elke eerste maandag. " * 18,
        "createdAt": "2024-05-01T10:00:00.000Z", "updatedAt": "2024-05-01T10:00:00.000Z", "favorite": False,
        "fields": {"host": "10.0.3.17", "port": "22", "protocol": "SSH", "privateKey": "", "provider": "Eigen beheer"},
        "extraFields": [{"id": str(uuid.UUID(int=n + 1, version=4)), "label": f"Veld {n}", "value": f"waarde {n}",
                         "secret": n % 2 == 0} for n in range(4)],
    }
    if image is not None:
        draft["image"] = image
    return {"draft": draft, "originalId": draft["id"], "originalUpdatedAt": draft["updatedAt"], "chosen": True}


class Host:
    def __init__(self, program, folder):
        self.proc = subprocess.Popen([program, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     encoding="utf-8", bufsize=1)
        self.next_id = 0

    def call(self, cmd, args):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        while True:
            reply = json.loads(self.proc.stdout.readline())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise SystemExit(f"{cmd}: {reply['error']}")
                return reply["ok"]

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def timed(host, keys, call):
    """Processor time of the host per call and the median round trip, both in milliseconds."""
    times = []
    cpu = host.cpu_seconds()
    for n in range(keys):
        start = time.perf_counter()
        call(n)
        times.append((time.perf_counter() - start) * 1000)
    return (host.cpu_seconds() - cpu) * 1000 / keys, statistics.median(times)


def run(program, keys, image):
    with tempfile.TemporaryDirectory(prefix="vesmar-bench-drafts-") as folder:
        host = Host(program, folder)
        try:
            opened = host.call("create_vault", {"passphrase": PASSWORD})
            host.call("write_record", {"record": {"envelope": opened["envelope"], "meta": {}, "archives": []}})
            session, draft_id = opened["key"], str(uuid.uuid4())
            host.call("begin_draft", {"sessionId": session, "id": draft_id, "snapshot": snapshot("", image)})
            # Each key's snapshot is made before the clock runs: the page has it in hand too.
            texts = [json.loads(json.dumps(snapshot(TEXT[: n % len(TEXT) + 1], image))) for n in range(keys)]
            size = len(json.dumps(texts[-1], separators=(",", ":"), ensure_ascii=False).encode())
            key = timed(host, keys, lambda n: host.call("save_draft", {"sessionId": session, "id": draft_id,
                                                                       "revision": n + 1, "snapshot": texts[n]}))
            floor = timed(host, keys, lambda n: host.call("touch_session", {}))
        finally:
            host.close()
    return size, key, floor


def main(argv):
    program, keys = TESTHOST, 400
    for arg in argv:
        if arg.startswith("--keys="):
            keys = int(arg.split("=", 1)[1])
        else:
            program = arg
    print(f"{keys} keys typed into an open draft, one save_draft each, through {program}:")
    for name, image in [("without a picture", None), ("with a picture", picture())]:
        size, (key_cpu, key_trip), (floor_cpu, floor_trip) = run(program, keys, image)
        load = subprocess.run(["uptime"], capture_output=True, text=True, check=False).stdout.strip()
        print(f"  {name}: snapshot {size:,} bytes")
        print(f"    a key:          host {key_cpu:.2f} ms, round trip {key_trip:.2f} ms (median)")
        print(f"    touch_session:  host {floor_cpu:.2f} ms, round trip {floor_trip:.2f} ms (median)")
        print(f"    load: {load}")


if __name__ == "__main__":
    main(sys.argv[1:])
