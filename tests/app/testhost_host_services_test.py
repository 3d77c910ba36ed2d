"""app_info, device_status, set_interface_language, print_page and the interface-language file."""

import os
import unittest

from testhost import Host, HostTestCase

APP_INFO = ('{"author":"Vesmar-ontwikkelaars","biometricAutoFill":false,'
            '"copyright":"\u00a9 2026 Vesmar-ontwikkelaars. Alle rechten voorbehouden.",'
            '"interfaceLanguage":"%s","legacyOnlineSync":false,"name":"Vesmar","platform":"windows",'
            '"testMode":false,"version":"1.0.1"}')


class HostServicesTest(HostTestCase):

    def language_file(self):
        return self.host.path("interface-language.v1")

    def test_app_info_and_device_status(self):
        host = self.host
        self.assertEqual(host.call("app_info").raw, APP_INFO % "en")
        self.assertEqual(host.call("device_status").raw, '{"paired":false,"platform":"windows"}')
        self.assertEqual(os.listdir(host.folder), [], "neither command writes a file")

    def test_the_language_file_is_exactly_two_bytes(self):
        host = self.host
        for content, language in [(b"nl", "nl"), (b"nl\n", "en"), (b"NL", "en"), (b" nl", "en"), (b"", "en"),
                                  (b"en", "en"), (b"\xff\xfe", "en"), (b"nl" * 1000, "en")]:
            with self.subTest(content=content[:10]):
                with open(self.language_file(), "wb") as f:
                    f.write(content)
                self.assertEqual(host.ok("app_info")["interfaceLanguage"], language)
        os.unlink(self.language_file())
        self.assertEqual(host.ok("app_info")["interfaceLanguage"], "en")

    def test_set_interface_language(self):
        host = self.host
        self.assertIsNone(host.ok("set_interface_language", {"language": "nl"}))
        with open(self.language_file(), "rb") as f:
            self.assertEqual(f.read(), b"nl")
        self.assertEqual(host.call("app_info").raw, APP_INFO % "nl")
        for language in ["NL", "En", "de", "", "nl ", "nederlands"]:
            with self.subTest(language=language):
                self.assertEqual(host.err("set_interface_language", {"language": language}), "Unsupported language.")
                with open(self.language_file(), "rb") as f:
                    self.assertEqual(f.read(), b"nl")
        self.assertIsNone(host.ok("set_interface_language", {"language": "en"}))
        with open(self.language_file(), "rb") as f:
            self.assertEqual(f.read(), b"en")

    def test_language_storage_failures(self):
        with Host() as outer:
            with open(outer.path("file"), "w"):
                pass
            with Host(outer.path("file", "app")) as host:
                self.assertEqual(host.err("set_interface_language", {"language": "nl"}), "App storage is unavailable.")
                self.assertEqual(host.ok("app_info")["interfaceLanguage"], "en")
            os.mkdir(outer.path("app"))
            os.mkdir(outer.path("app", "interface-language.v1"))
            with Host(outer.path("app")) as host:
                self.assertEqual(host.err("set_interface_language", {"language": "nl"}),
                                 "The language preference could not be saved.")
            with Host(outer.path("new", "folder")) as host:
                self.assertIsNone(host.ok("set_interface_language", {"language": "nl"}))
                self.assertEqual(host.ok("app_info")["interfaceLanguage"], "nl")

    def test_print_page_needs_the_window(self):
        host = self.host
        self.assertIsNone(host.ok("print_page"))
        host.control("window", event="destroy")
        self.assertEqual(host.err("print_page"), "Het venster is niet beschikbaar.")


if __name__ == "__main__":
    unittest.main()
