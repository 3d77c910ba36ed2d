"""Three devices keep one vault in step through a shared folder that a simulated file-sync client copies
between them late, out of order and sometimes first as a partial file. The devices edit, sync, resolve
conflicts by random choices and compact; after every quiet period they must agree, and the independent
Python implementation checks what they wrote and that no state a device synced was lost.

Seeded: VESMAR_DRIVE_SEED repeats a run (every failure names its seed); VESMAR_DRIVE_STEPS makes it longer.
"""

import json
import os
import random
import shutil
import sys
import tempfile
import unittest

from testhost import PASSWORD, Host, item

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import drive_files  # noqa: E402
import make_fixtures  # noqa: E402

DATA = "Vesmar-gegevens"
# What a device may answer while its copy of the folder is still incomplete: a file half delivered, a
# parent or a remembered head not delivered yet.
INCOMPLETE = {
    "Een Vesmar-versie in de map is ongeldig of hoort bij een andere kluis. Je lokale kluis blijft bewaard.",
    "iCloud heeft nog niet alle versies afgeleverd. Je lokale kluis blijft bewaard; Vesmar probeert het opnieuw.",
    "Een eerder ontvangen versie ontbreekt in de map. Je lokale kluis blijft bewaard. Wacht op iCloud of kies de "
    "oorspronkelijke map opnieuw.",
}


def folder_files(root):
    """Node and presence files of a device's copy of the folder, by path relative to it."""
    found = {}
    for sub in ("", DATA):
        directory = os.path.join(root, sub)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name.startswith("vesmar-") and os.path.isfile(path):
                with open(path, "rb") as f:
                    found[os.path.join(sub, name)] = f.read()
    return found


class SyncClient:
    """A file-sync service and its client on each device: uploads what changed on a device, and delivers
    each change to the other devices whenever it is told to, in any order."""

    def __init__(self, roots, rng):
        self.roots = roots
        self.rng = rng
        self.service = {}
        self.seen = [{} for _ in roots]       # what the client last saw or wrote on each device
        self.pending = [[] for _ in roots]    # (path, bytes or None for a deletion)
        self.partial = [set() for _ in roots]

    def upload(self, device):
        local = folder_files(self.roots[device])
        seen = self.seen[device]
        for path, data in local.items():
            if path in self.partial[device] or seen.get(path) == data:
                continue
            seen[path] = data
            self.service[path] = data
            self._tell_others(device, path, data)
        for path in [p for p in seen if p not in local and p not in self.partial[device]]:
            if self.service.get(path) == seen.pop(path):
                del self.service[path]
                self._tell_others(device, path, None)

    def _tell_others(self, device, path, data):
        for other in range(len(self.roots)):
            if other != device:
                self.pending[other].append((path, data))

    def deliver_one(self, device, allow_partial=True):
        queue = self.pending[device]
        if not queue:
            return
        path, data = queue.pop(self.rng.randrange(len(queue)))
        target = os.path.join(self.roots[device], path)
        if data is not None and self.service.get(path) != data:
            data = None if path not in self.service else False  # superseded or deleted since
        if data is False:
            return
        if data is None:
            # A deleted file goes, unless the device changed it meanwhile; a half-delivered one goes too.
            if path in self.partial[device]:
                self.partial[device].discard(path)
                os.unlink(target)
            elif self.seen[device].get(path) is not None and os.path.exists(target):
                with open(target, "rb") as f:
                    unchanged = f.read() == self.seen[device][path]
                if unchanged:
                    os.unlink(target)
            self.seen[device].pop(path, None)
            return
        os.makedirs(os.path.dirname(target), exist_ok=True)
        partial = allow_partial and path not in self.partial[device] and self.rng.random() < 0.2
        with open(target, "wb") as f:
            f.write(data[:len(data) // 2] if partial else data)
        if partial:
            self.partial[device].add(path)
            queue.append((path, data))
        else:
            self.partial[device].discard(path)
            self.seen[device][path] = data

    def deliver_all(self, device):
        while self.pending[device]:
            self.deliver_one(device, allow_partial=False)

    def complete(self, device):
        return not self.pending[device] and not self.partial[device]


class Device:
    def __init__(self, index, folder, shared, seed):
        self.index = index
        self.host = Host(folder)
        # The host's node ids and device identity follow the run's seed too.
        self.host.control("ids", seed=seed * 3 + index)
        self.shared = shared
        self.key = None
        self.edits = 0

    def record(self):
        with open(self.host.path("vault.json"), "rb") as f:
            return json.loads(f.read())


class ThreeDevicesTest(unittest.TestCase):

    def setUp(self):
        self.seed = int(os.environ.get("VESMAR_DRIVE_SEED", random.randrange(2**32)))
        self.steps = int(os.environ.get("VESMAR_DRIVE_STEPS", "240"))
        self.rng = random.Random(self.seed)
        self._tmp = tempfile.TemporaryDirectory()
        self.devices = []
        self.addCleanup(self._tmp.cleanup)

    def tearDown(self):
        for device in self.devices:
            device.host.close()

    def fail_with_seed(self, message):
        self.fail(f"seed {self.seed}: {message}")

    def check(self, condition, message):
        if not condition:
            self.fail_with_seed(message)

    def start_devices(self):
        roots, folders = [], []
        for i in range(3):
            roots.append(os.path.join(self._tmp.name, f"device{i}", "Gedeeld"))
            folders.append(os.path.join(self._tmp.name, f"device{i}", "data"))
            os.makedirs(roots[-1])
            os.makedirs(folders[-1])
        first = Device(0, folders[0], roots[0], self.seed)
        self.devices.append(first)
        first.key, self.envelope = first.host.create()
        self.vault_key = drive_files.vault_key(self.envelope, PASSWORD)
        for i in (1, 2):
            # The same vault, carried over to the other devices.
            shutil.copy(first.host.path("vault.json"), os.path.join(folders[i], "vault.json"))
            device = Device(i, folders[i], roots[i], self.seed)
            device.key = device.host.ok("unlock_vault", {"raw": self.envelope, "passphrase": PASSWORD})["key"]
            self.devices.append(device)
        for device in self.devices:
            request = device.host.send({"cmd": "choose_drive_folder"})
            device.host.answer_dialog(device.shared)
            self.check(device.host.wait(request).ok, "connecting a device")
        return SyncClient(roots, self.rng)

    def entries(self, envelope):
        return make_fixtures.open_with_key(make_fixtures.read_envelope(json.dumps(envelope)), self.vault_key)

    def edit(self, device):
        envelope = device.record()["envelope"]
        entries = self.entries(envelope)
        device.edits += 1
        if entries and self.rng.random() < 0.3:
            entries.pop(self.rng.randrange(len(entries)))
        entries.append(item(f"device {device.index} edit {device.edits}"))
        device.host.save(device.key, envelope, entries)

    def clear_reserve_copies(self, device):
        """The user exports the conflict copies before they reach the limit, and the test lets them go: the
        program itself never removes one, and the page's save keeps them."""
        record = device.host.ok("read_record")
        if len(record["archives"]) < 8:
            return
        self.reserved.update(copy["envelope"]["data"] for copy in record["archives"])
        device.host.store(dict(record, archives=[]))

    def sync(self, device, client, can_pull=True):
        """One sync as the page runs it, a conflict resolved at once by a random choice. Answers whether
        the device was in step with its copy of the folder without a change."""
        self.clear_reserve_copies(device)
        state = device.record()["envelope"]["data"]
        reply = device.host.call("drive_sync", {"sessionId": device.key, "canPull": can_pull, "choice": None})
        if reply.ok:
            self.synced_states.add(state)
        if reply.ok and reply.value["kind"] == "conflict":
            choices = ["local"] + [v["id"] for v in reply.value["versions"]]
            choice = self.rng.choice(choices)
            reply = device.host.call("drive_sync", {"sessionId": device.key, "canPull": True, "choice": choice})
            self.check(reply.ok and reply.value["kind"] == "synced",
                       f"device {device.index} choosing {choice}: {reply}")
            self.conflicts += 1
        if not reply.ok:
            self.check(not client.complete(device.index) and reply.error in INCOMPLETE,
                       f"device {device.index} with a complete folder: {reply.error}")
            return False
        self.observe(client)
        if "envelope" in reply.value:
            # The page opens what the sync made the local vault.
            device.host.ok("open_with_key", {"sessionId": device.key, "raw": reply.value["envelope"]})
            return False
        return reply.value["kind"] == "synced"

    def observe(self, client):
        """Every node file on every device verifies in Python, and its bytes never change."""
        for index, root in enumerate(client.roots):
            for path, data in folder_files(root).items():
                name = os.path.basename(path)
                if not name.endswith(".sync") or path in client.partial[index]:
                    continue
                known = self.nodes.setdefault(name, data)
                self.check(known == data, f"{name} changed on device {index}")
                if name not in self.bodies:
                    self.bodies[name] = drive_files.read_node(data, self.vault_key)

    def deliver_everything(self, client):
        for device in self.devices:
            client.upload(device.index)
        for device in self.devices:
            client.deliver_all(device.index)

    def snapshot(self, client, device):
        """What a sync may change: the device's copy of the folder, its vault and its synced state (not
        its reserve copies, which the user may clear before a sync)."""
        record = device.record()
        return folder_files(client.roots[device.index]), record["envelope"], record["meta"]

    def quiet(self, client):
        """A quiet period: the sync client has time to deliver everything between two syncs, and the
        devices take turns until a whole turn changes nothing anywhere.

        Three turns suffice. Once everything is delivered, a sync that writes a node names every head as
        a parent, so after the first turn the folder has one head, the last writer's (a compaction in
        that turn only puts its checkpoint in front of it, and cannot repeat, since it leaves five
        nodes); in the second turn the devices that synced before that writer take it over (unchanged
        since their own last sync, they pull, and write nothing); the third turn changes nothing.
        Devices that sync all at once, before anything is delivered, would not settle within any bound:
        each would resolve the same conflict its own way and make a new one."""
        for _ in range(3):
            calm = []
            for device in self.devices:
                self.deliver_everything(client)
                before = self.snapshot(client, device)
                in_step = self.sync(device, client)
                calm.append(in_step and self.snapshot(client, device) == before)
            if all(calm):
                break
        else:
            self.fail_with_seed("the devices did not settle")
        self.deliver_everything(client)
        self.check_agreement(client)

    def check_agreement(self, client):
        records = [device.record() for device in self.devices]
        prints = {record["envelope"]["data"] for record in records}
        self.check(len(prints) == 1, "the devices hold different vaults")
        heads = {tuple(record["meta"]["drive"]["heads"]) for record in records}
        self.check(len(heads) == 1, f"the devices remember different heads: {heads}")
        for device in self.devices:
            preview = device.host.ok("drive_preview")["versions"]
            self.check(tuple(sorted(v["id"] for v in preview)) == tuple(sorted(next(iter(heads)))),
                       f"device {device.index}'s folder has other heads")
            temporary = [p for p in os.listdir(os.path.join(device.shared, DATA)) if p.endswith(".tmp")]
            self.check(not temporary, f"temporary files left on device {device.index}: {temporary}")
        # No state that a device synced is lost: each is an ancestor of the final heads, or a conflict
        # copy kept (or exported) on some device.
        by_id = {body["id"]: body for body in self.bodies.values()}
        reached, todo = set(), list(next(iter(heads)))
        while todo:
            node = by_id.get(todo.pop())
            if node is None or node["id"] in reached:
                continue
            reached.add(node["id"])
            todo.extend(node["parents"])
        kept = {by_id[i]["envelope"]["data"] for i in reached} | self.reserved
        for record in records:
            kept |= {copy["envelope"]["data"] for copy in record["archives"]}
        lost = self.synced_states - kept
        self.check(not lost, f"{len(lost)} synced states were lost")

    def check_device_lists(self):
        """Once everything is delivered, every device lists each of the three once and itself as current."""
        identities = []
        for device in self.devices:
            with open(device.host.path("device-identity.json"), "rb") as f:
                identities.append(json.loads(f.read()))
        self.check(len(set(identities)) == 3, f"the devices share an identity: {identities}")
        for device, own in zip(self.devices, identities):
            listed = device.host.ok("drive_devices", {"sessionId": device.key})
            self.check(listed["ignored"] == 0, f"device {device.index} ignored {listed['ignored']} reports")
            ids = [entry["id"] for entry in listed["devices"]]
            self.check(sorted(ids) == sorted(identities), f"device {device.index} lists {ids}")
            current = [entry["id"] for entry in listed["devices"] if entry["current"]]
            self.check(current == [own], f"device {device.index} marks {current} as itself")

    def test_three_devices_converge_and_lose_nothing(self):
        with self.subTest(seed=self.seed):
            client = self.start_devices()
            self.nodes, self.bodies, self.reserved, self.synced_states = {}, {}, set(), set()
            self.conflicts = 0
            for step in range(self.steps):
                device = self.rng.choice(self.devices)
                action = self.rng.random()
                if action < 0.25:
                    self.edit(device)
                elif action < 0.5:
                    self.sync(device, client, can_pull=self.rng.random() < 0.8)
                elif action < 0.65:
                    client.upload(device.index)
                elif action < 0.95:
                    for _ in range(self.rng.randrange(1, 4)):
                        client.deliver_one(device.index)
                else:
                    device.host.advance(self.rng.randrange(1, 60_000))
                if step % 80 == 79:
                    self.quiet(client)
            self.quiet(client)
            self.check_device_lists()
            self.check(self.conflicts > 0, "the run met no conflict")
            self.check(any(body["retired"] for body in self.bodies.values()), "the run never compacted")


if __name__ == "__main__":
    unittest.main()
