"""The commands of backups and credential changes, and service icons:
their arguments are decoded and they answer no more than their subsystems allow so far."""

import os
import unittest

from testhost import HostTestCase


class LaterSubsystemsTest(HostTestCase):

    def test_spreadsheets_pictures_and_credential_changes(self):
        host = self.host
        for cmd, args, text in [
            ("export_file", {"sessionId": "s", "kind": "excel"}, "Je kluis is vergrendeld. Open hem opnieuw."),
            ("export_file", {"sessionId": "s", "kind": "archive", "archiveIndex": 18446744073709551615,
                             "archivePassword": "pw"}, "Onbekende exportvorm."),
            ("import_file", {"kind": "excel"}, "Open eerst je kluis."),
            ("prepare_credentials", {"mode": "password", "expectedData": "", "passphrase": "",
                                     "newPassphrase": "", "recoveryKey": ""}, "Je kluis is leeg."),
            ("commit_credentials", {"ticket": "t", "confirmation": "ABCD"},
             "Deze wijziging is verlopen. Begin opnieuw."),
        ]:
            self.assertEqual(host.err(cmd, args), text)
        self.assertNotIn("vault.json", os.listdir(host.folder))
        self.assertIsNone(host.ok("cancel_credentials", {"ticket": "no such change"}))
        host.control("poison", object="changes")
        self.assertEqual(host.err("cancel_credentials", {"ticket": "t"}), "Deze wijziging is niet beschikbaar.")

    def test_service_icon_setting(self):
        host = self.host
        setting = host.path("service-icons-setting.json")
        self.assertEqual(host.call("service_icon_status").raw, '{"enabled":true}')
        self.assertEqual(host.call("set_service_icons", {"enabled": False}).raw, '{"enabled":false}')
        with open(setting, "rb") as f:
            self.assertEqual(f.read(), b'{"enabled":false}')
        self.assertEqual(host.call("service_icon_status").raw, '{"enabled":false}')
        host.ok("set_service_icons", {"enabled": True})
        with open(setting, "rb") as f:
            self.assertEqual(f.read(), b'{"enabled":true}')
        for content in [b"", b"{", b'{"enabled":"no"}', b"[]", b'{"enabled":true,"enabled":false}']:
            with open(setting, "wb") as f:
                f.write(content)
            self.assertEqual(host.err("service_icon_status"), "Het diensticoon is niet beschikbaar.")
        with open(setting, "wb") as f:
            f.write(b'{"enabled":false,"other":1}')
        self.assertEqual(host.call("service_icon_status").raw, '{"enabled":false}')
        # An unknown session is refused as a locked vault; a host that is no valid host gets no icon
        # before anything else is looked at.
        self.assertEqual(host.err("get_service_icon", {"sessionId": "s", "host": "example.org"}),
                         "Je kluis is vergrendeld. Open hem opnieuw.")
        self.assertEqual(host.call("get_service_icon", {"sessionId": "s", "host": "Example.org"}).raw,
                         '{"image":null}')
        host.control("poison", object="icons")
        self.assertEqual(host.err("set_service_icons", {"enabled": True}), "Het diensticoon is niet beschikbaar.")


if __name__ == "__main__":
    unittest.main()
