"""Choosing a picture for an item: through the open dialog, normalised to the item's JPEG, with the
storage lock and the dialog flag held, and every refusal of the way."""

import base64
import os
import shutil
import unittest

from testhost import HostTestCase

PICTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures", "pictures")
IMAGE_FILTER = [{"name": "Afbeeldingen", "patterns": ["*.png", "*.jpg", "*.jpeg", "*.webp"]}]


class RecordImagesTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self.key, _ = self.host.create()

    def choose(self, path):
        request = self.host.send({"cmd": "choose_record_image", "args": {"sessionId": self.key}})
        shown = self.host.answer_dialog(path)
        self.assertEqual(shown["type"], "open")
        self.assertEqual(shown["filters"], IMAGE_FILTER)
        return self.host.wait(request)

    def picture(self, name, as_name=None):
        target = self.host.path(as_name or name)
        shutil.copyfile(os.path.join(PICTURES, name), target)
        return target

    def test_a_png_named_jpg_comes_back_as_the_items_jpeg(self):
        reply = self.choose(self.picture("orientation-6.png", "foto.jpg"))
        self.assertTrue(reply.ok, reply.error)
        image = reply.value["image"]
        # Keys in sorted order, as the page receives them.
        self.assertTrue(reply.raw.startswith('{"image":{"data":"'))
        self.assertEqual(list(image), ["data", "height", "mime", "width"])
        self.assertEqual((image["mime"], image["width"], image["height"]), ("image/jpeg", 30, 40))
        self.assertEqual(base64.b64decode(image["data"], validate=True)[:3], b"\xff\xd8\xff")
        self.assertEqual(self.host.control("storage"), {"busy": False, "picking": False})
        # Nothing was stored: only the file the test put there is in the folder.
        self.assertEqual(sorted(os.listdir(self.host.folder)), ["foto.jpg", "vault.json", "vault.lock"])

    def test_refusals_pass_on_their_texts(self):
        os.mkdir(self.host.path("map.png"))
        with open(self.host.path("large.png"), "wb") as f:
            f.write(open(os.path.join(PICTURES, "rgb.png"), "rb").read().ljust(16_000_001, b"\0"))
        for path, text in [
            (self.picture("gif-named.png"), "Kies een PNG-, JPEG- of WebP-afbeelding."),
            (self.picture("bomb-30000.png"), "Deze afbeelding heeft te veel pixels. Kies een kleinere afbeelding."),
            (self.picture("truncated.jpg"), "Deze afbeelding kon niet worden gelezen."),
            (self.host.path("large.png"), "Kies een afbeelding van maximaal 16 MB."),
            (self.host.path("map.png"), "Kies een bestand van maximaal 8 MB."),
            (self.host.path("missing.png"), "Het bestand kon niet worden gelezen."),
        ]:
            reply = self.choose(path)
            self.assertEqual(reply.error, text, path)
        self.assertEqual(self.choose(None).raw, '{"cancelled":true}')
        self.assertEqual(self.host.control("storage"), {"busy": False, "picking": False})

    def test_a_lock_while_the_dialog_is_open_drops_the_picture(self):
        host = self.host
        request = host.send({"cmd": "choose_record_image", "args": {"sessionId": self.key}})
        host.next_dialog()
        self.assertEqual(host.control("storage"), {"busy": True, "picking": True})
        host.ok("lock_sessions")
        host.control("dialog", answer=self.picture("rgb.png"))
        self.assertEqual(host.wait(request).error, "Je kluis is ondertussen vergrendeld.")
        self.assertEqual(host.control("storage"), {"busy": False, "picking": False})

    def test_a_locked_vault_or_a_poisoned_storage_lock_opens_no_dialog(self):
        host = self.host
        self.assertEqual(host.err("choose_record_image", {"sessionId": "no such session"}),
                         "Je kluis is vergrendeld. Open hem opnieuw.")
        host.control("poison", object="storage")
        self.assertEqual(host.err("choose_record_image", {"sessionId": self.key}),
                         "Wacht even tot het bijwerken klaar is.")
        self.assertEqual(host.dialogs, [])


if __name__ == "__main__":
    unittest.main()
