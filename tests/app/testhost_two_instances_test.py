"""Two programs on one data folder (nothing stops a second window): their small-file saves run at the
same moment and every one of them succeeds."""

import os
import unittest
import uuid

from testhost import Host, PASSWORD

WRITES_EACH = 3000
BATCH = 100


def snapshot(title):
    draft = {"title": title, "username": "anna", "password": "pw", "url": "", "notes": "", "favorite": False,
             "type": "login", "fields": {}, "extraFields": []}
    return {"draft": draft, "originalId": None, "originalUpdatedAt": None, "chosen": True}


class TwoInstancesTest(unittest.TestCase):

    def test_mixed_small_writes_of_two_instances_all_succeed(self):
        with Host() as first, Host(first.folder) as second:
            key, envelope = first.create()
            keys = {first: key,
                    second: second.ok("unlock_vault", {"raw": envelope, "passphrase": PASSWORD})["key"]}
            draft_id = str(uuid.uuid4())
            first.ok("begin_draft", {"sessionId": key, "id": draft_id, "snapshot": snapshot("Bank")})

            def request(host, n):
                """The n-th write of one instance: a draft save, the icon setting or the language."""
                kind = n % 3
                if kind == 0:
                    # Revisions of both instances interleave; a stale one is ignored, and answered.
                    revision = 2 * n + (1 if host is first else 2)
                    return {"cmd": "save_draft", "args": {"sessionId": keys[host], "id": draft_id,
                                                          "revision": revision, "snapshot": snapshot(f"Bank {n}")}}
                if kind == 1:
                    return {"cmd": "set_service_icons", "args": {"enabled": n % 2 == 0}}
                return {"cmd": "set_interface_language", "args": {"language": "nl" if n % 2 else "en"}}

            failures = []
            for start in range(0, WRITES_EACH, BATCH):
                sent = {host: [(host.send(request(host, n)), n) for n in range(start, start + BATCH)]
                        for host in (first, second)}
                for host, ids in sent.items():
                    for request_id, n in ids:
                        reply = host.wait(request_id)
                        if not reply.ok:
                            failures.append((n, reply.error))
            self.assertEqual(failures, [])
            # Nothing left behind by either: no temporary file, one draft file.
            names = sorted(os.listdir(first.folder))
            self.assertEqual([n for n in names if n.endswith(".tmp")], [])
            self.assertEqual(len([n for n in names if n.startswith("draft-")]), 1)
            self.assertIn(first.ok("service_icon_status"), [{"enabled": True}, {"enabled": False}])


if __name__ == "__main__":
    unittest.main()
