"""The command bridge and dispatcher: permission list, exact names, argument rules, replies."""

import json
import os
import unittest

from testhost import HostTestCase, structural_envelope

# Every command of the native side, from the one table that names them (the dispatcher's list and the
# permission list are made from it).
with open(os.path.join(os.path.dirname(__file__), "..", "..", "native-ui", "config", "commands.json")) as f:
    ALL_COMMANDS = [row["name"] for row in json.load(f)["commands"]]

PAIRING_OFF = ("Deze versie gebruikt een Vesmar-map voor synchronisatie. "
               "De vroegere online koppeling is uitgeschakeld.")
QUICK_UNLOCK = "Snelle ontgrendeling is hier niet beschikbaar."
UUID = "0b0e6b4e-2f35-4bd2-9a53-2b4a1b0d3c11"


def missing(cmd, key):
    return f"command `{cmd}`: missing argument `{key}`"


def invalid(cmd, key):
    return f"command `{cmd}`: invalid argument `{key}`: "


class BridgeTest(HostTestCase):

    def test_every_command_of_the_table_is_reached_and_no_other_name(self):
        self.assertEqual(len(ALL_COMMANDS), 43)
        for cmd in ALL_COMMANDS:
            if cmd == "choose_drive_folder":
                # It needs no arguments, so it opens the folder dialog: answered as cancelled.
                self.host.control("dialog", answer=None)
            reply = self.host.call(cmd, {})
            self.assertNotIn("not allowed", reply.error or "", cmd)
            self.assertNotIn("not found", reply.error or "", cmd)
        for name in ["App_info", "APP_INFO", "app_info ", " app_info", "app_inf", "app_info2", "unknown"]:
            self.assertEqual(self.host.err(name, {}), f"command `{name}` is not allowed")

    def test_argument_errors_come_from_the_bridge_before_the_command_runs(self):
        cases = [
            ("connect_device", {}, missing("connect_device", "code")),
            ("connect_device", {"code": None}, invalid("connect_device", "code")),
            ("connect_device", {"code": 5}, invalid("connect_device", "code")),
            ("enable_biometric", {}, missing("enable_biometric", "sessionId")),
            ("enable_biometric", {"sessionId": None}, invalid("enable_biometric", "sessionId")),
            ("disable_biometric", {}, missing("disable_biometric", "sessionId")),
            ("cloud_request", {"path": "/x"}, missing("cloud_request", "method")),
            ("cloud_request", {"path": 1, "method": "GET"}, invalid("cloud_request", "path")),
            ("privacy_ready", {"animate": "yes"}, invalid("privacy_ready", "animate")),
            ("privacy_ready", {"sessionId": 7}, invalid("privacy_ready", "sessionId")),
            ("create_pairing_qr", {"sessionId": []}, invalid("create_pairing_qr", "sessionId")),
            ("export_file", {"sessionId": "s", "kind": "backup", "archiveIndex": -1},
             invalid("export_file", "archiveIndex")),
            ("export_file", {"sessionId": "s", "kind": "backup", "archiveIndex": 1.5},
             invalid("export_file", "archiveIndex")),
            ("export_file", {"sessionId": "s", "kind": "backup", "archiveIndex": "1"},
             invalid("export_file", "archiveIndex")),
            ("save_draft", {"sessionId": "s", "id": UUID, "revision": "1", "snapshot": {}},
             invalid("save_draft", "revision")),
            ("save_draft", {"sessionId": "s", "id": UUID, "revision": 18446744073709551616, "snapshot": {}},
             invalid("save_draft", "revision")),
            ("save_draft", {"sessionId": "s", "id": UUID, "revision": 1}, missing("save_draft", "snapshot")),
            ("set_service_icons", {"enabled": "true"}, invalid("set_service_icons", "enabled")),
            ("drive_sync", {"sessionId": "s"}, missing("drive_sync", "canPull")),
            ("set_interface_language", {"language": None}, invalid("set_interface_language", "language")),
            # The first failing argument decides.
            ("unlock_vault", {}, missing("unlock_vault", "raw")),
            ("unlock_vault", {"raw": 5}, invalid("unlock_vault", "raw")),
            ("unlock_vault", {"raw": structural_envelope(6)}, missing("unlock_vault", "passphrase")),
            ("encrypt_entries", {"sessionId": "s", "kdf": {"name": "PBKDF2"}, "entries": []},
             invalid("encrypt_entries", "kdf")),
            ("encrypt_entries", {"sessionId": "s", "kdf": structural_envelope(6)["kdf"]},
             missing("encrypt_entries", "entries")),
            ("write_record", {"record": {"archives": None}}, invalid("write_record", "record")),
            ("write_record", {"record": []}, invalid("write_record", "record")),
            ("write_record", {"record": {}, "expectedData": 1}, invalid("write_record", "expectedData")),
            ("restore_backup", {"sessionId": "s", "raw": {"format": "orvel-vault"}},
             invalid("restore_backup", "raw")),
            ("prepare_credentials", {"mode": "password", "expectedData": "", "passphrase": "",
                                     "newPassphrase": ""}, missing("prepare_credentials", "recoveryKey")),
            ("commit_credentials", {"ticket": "t"}, missing("commit_credentials", "confirmation")),
            ("copy_sensitive", {"sessionId": "s"}, missing("copy_sensitive", "value")),
        ]
        for cmd, args, expected in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertTrue(self.host.err(cmd, args).startswith(expected), expected)

    def test_a_quoted_argument_is_cut_before_a_character_and_the_reply_stays_utf8(self):
        # The reply line is read as strict UTF-8 and parsed as JSON: a character cut in two fails both.
        for text in ["A" * 31 + "\u00e9x", "A" * 30 + "\u20acx", "A" * 29 + "\U0001F511x", "A" * 28 + "\U0001F511x",
                     "A" * 30 + "\u00e9", "\u00e9" * 40]:
            with self.subTest(text=text):
                data = text.encode()
                cut = min(len(data), 32)
                while cut < len(data) and data[cut] & 0xC0 == 0x80:
                    cut -= 1
                shown = '"' + data[:cut].decode() + '"' + ("..." if cut < len(data) else "")
                self.assertEqual(self.host.err("unlock_vault", {"raw": text, "passphrase": "x"}),
                                 invalid("unlock_vault", "raw") + f"invalid type: string {shown}, "
                                 "expected struct Envelope")
                kdf = dict(structural_envelope(6)["kdf"], iterations=text)
                self.assertEqual(self.host.err("encrypt_entries", {"sessionId": "s", "kdf": kdf, "entries": []}),
                                 invalid("encrypt_entries", "kdf") + f"invalid type: string {shown}, expected u32")

    def test_advance_refuses_a_step_the_clocks_cannot_count(self):
        host = self.host
        largest = (2 ** 63 - 1) // 1_000_000
        for fields in [{"ms": largest + 1}, {"ms": 2 ** 64 - 1}, {"ms": -(largest + 1), "clock": "wall"}]:
            with self.subTest(**fields):
                reply = host.wait(host.send(dict(fields, control="advance")))
                self.assertEqual(reply.error, 'testhost: "ms" is too large')
        # A step that fits, but would carry a clock past its range after the ones already taken.
        host.advance(largest - 10_000_000, "monotonic")
        reply = host.wait(host.send({"control": "advance", "ms": 10_000_000, "clock": "monotonic"}))
        self.assertEqual(reply.error, "testhost: the clocks cannot be moved that far")
        reply = host.wait(host.send({"control": "advance", "ms": -largest, "clock": "wall"}))
        self.assertTrue(reply.ok, reply)
        reply = host.wait(host.send({"control": "advance", "ms": -largest, "clock": "wall"}))
        self.assertEqual(reply.error, "testhost: the clocks cannot be moved that far")
        # The clocks still move, and the host still answers.
        host.advance(1000)
        self.assertEqual(host.ok("device_status"), {"paired": False, "platform": "windows"})

    def test_optional_null_and_extra_keys(self):
        host = self.host
        # The largest u64 is a revision; the command itself then answers, its snapshot check first.
        self.assertEqual(host.err("save_draft", {"sessionId": "s", "id": UUID, "revision": 18446744073709551615,
                                                 "snapshot": None}), "Ongeldige of beschadigde Vesmar-kluis.")
        draft = {"title": "t", "username": "", "password": "", "url": "", "notes": "", "favorite": False}
        self.assertEqual(host.err("save_draft", {"sessionId": "s", "id": UUID, "revision": 18446744073709551615,
                                                 "snapshot": {"draft": draft}}), "Je kluis is vergrendeld. Open hem opnieuw.")
        self.assertIs(host.ok("privacy_ready", {"sessionId": None, "animate": None}), False)
        reply = host.call("biometric_status", {"unrelated": [1, 2], "sessionId": 5})
        self.assertEqual(reply.raw, '{"available":false,"enabled":false,"label":"biometrie"}')
        self.assertEqual(host.err("connect_device", {"code": "", "extra": True}), PAIRING_OFF)
        # Arguments that are not an object carry no keys.
        self.assertEqual(host.call("device_status", [1]).raw, '{"paired":false,"platform":"windows"}')
        self.assertTrue(host.err("connect_device", "code").startswith(missing("connect_device", "code")))

    def test_fixed_refusals_of_quick_unlock_and_former_pairing(self):
        host = self.host
        for cmd, args in [("connect_device", {"code": "123"}), ("create_pairing_qr", {}),
                          ("create_pairing_qr", {"sessionId": "anything"}),
                          ("cloud_request", {"path": "/", "method": "POST"}),
                          ("cloud_request", {"path": "/", "method": "POST", "body": None}),
                          ("cloud_request", {"path": "/", "method": "POST", "body": "text"}),
                          ("cloud_request", {"path": "/", "method": "POST", "body": {"a": [1]}})]:
            self.assertEqual(host.err(cmd, args), PAIRING_OFF)
        self.assertEqual(len(PAIRING_OFF.encode()), 103)
        for cmd, args in [("unlock_biometric", None), ("enable_biometric", {"sessionId": ""}),
                          ("disable_biometric", {"sessionId": "no such session"})]:
            self.assertEqual(host.err(cmd, args), QUICK_UNLOCK)
        self.assertEqual(len(QUICK_UNLOCK.encode()), 46)
        self.assertEqual(host.call("biometric_status").raw,
                         '{"available":false,"enabled":false,"label":"biometrie"}')

    def test_refusals_and_pairing_leave_the_session_idle_time_alone(self):
        host = self.host
        key, _ = host.create()
        host.advance(200_000)
        self.assertEqual(host.err("enable_biometric", {"sessionId": key}), QUICK_UNLOCK)
        self.assertEqual(host.err("disable_biometric", {"sessionId": key}), QUICK_UNLOCK)
        self.assertEqual(host.err("create_pairing_qr", {"sessionId": key}), PAIRING_OFF)
        self.assertEqual(host.err("unlock_biometric"), QUICK_UNLOCK)
        host.advance(100_001)
        # 300.001 seconds since the last real use: none of the refusals counted as one.
        self.assertEqual(host.err("privacy_ready", {"sessionId": key}), "Je kluis is vergrendeld. Open hem opnieuw.")

    def test_asynchronous_replies_may_overtake_each_other(self):
        host = self.host
        host.control("pool", pause=True)
        slow = host.send({"cmd": "create_vault", "args": {"passphrase": "short"}})
        while host.control("pool")["queued"] == 0:
            pass
        quick = host.send({"cmd": "biometric_status"})
        self.assertTrue(host.wait(quick).ok)
        self.assertNotIn(slow, [r for r in host._replies])
        host.control("pool", pause=False)
        self.assertEqual(host.wait(slow).error, "Gebruik minimaal 12 tekens voor je nieuwe hoofdwachtwoord.")


if __name__ == "__main__":
    unittest.main()
