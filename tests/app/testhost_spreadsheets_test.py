"""Spreadsheets through the test host: export_file and import_file with kind "excel", the workbook read
back by an independent reader (openpyxl), hand-made workbooks, and crafted archives that the safety
pre-check refuses."""

import glob
import json
import os
import random
import sys
import tempfile
import unittest
import uuid

import openpyxl

from testhost import PASSWORD, HostTestCase, item

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
import make_hostile_spreadsheets as hostile  # noqa: E402
import make_spreadsheets as sheets  # noqa: E402

# The item types and their fields with the greatest length of each, from the vault core's item-type table:
# every type of it goes out to a workbook and comes back by its name.
with open(os.path.join(os.path.dirname(__file__), "..", "..", "vesmar-core", "src", "items", "type_limits.json")) as f:
    TYPES = json.load(f)
EXCEL_FILTER = [{"name": "Excel", "patterns": ["*.xlsx"]}]
TRICKY = ["=1+1", "+31 6 1234", "-5", "@SUM(A1)", "_x0041_", "a_x005F_b", "  leading", "trailing  ",
          "line\r\nbreak", "tab\there", "😀 emoji", "\x01\x1f control", "Ünïcødé", "<&>\"'", "_x00"]


def text(rng, limit):
    pieces = [rng.choice(TRICKY), "".join(rng.choice("abc XYZ019-_") for _ in range(rng.randint(0, 12)))]
    rng.shuffle(pieces)
    value = "".join(pieces)
    while len(value.encode("utf-16-le")) // 2 > limit:  # limits count UTF-16 units
        value = value[:-1]
    return value


def stamp(rng):
    return f"20{rng.randint(10, 29)}-0{rng.randint(1, 9)}-1{rng.randint(0, 9)}T0{rng.randint(0, 9)}:1{rng.randint(0, 9)}:00Z"


def random_item(rng, kind):
    fields = {key: text(rng, limit) for key, limit in TYPES[kind].items() if rng.random() < 0.7}
    item = {"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "type": kind,
            "title": rng.choice(["", " "]) + "T" + text(rng, 90), "username": text(rng, 320),
            "password": text(rng, 1024), "url": text(rng, 2048), "notes": text(rng, 10000) + "\r\nend",
            "createdAt": stamp(rng), "updatedAt": stamp(rng), "favorite": rng.random() < 0.5, "fields": fields}
    extras = [{"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "label": "L" + text(rng, 60),
               "value": text(rng, 200), "secret": rng.random() < 0.5} for _ in range(rng.choice([0, 0, 1, 3, 20]))]
    if extras:
        item["extraFields"] = extras
    return item


def without_id(item):
    copy = {k: v for k, v in item.items() if k != "id"}
    copy.setdefault("fields", {})
    return copy


class SpreadsheetsTest(HostTestCase):

    def setUp(self):
        super().setUp()
        self._out = tempfile.TemporaryDirectory()
        self.out = self._out.name

    def tearDown(self):
        super().tearDown()
        self._out.cleanup()

    def vault(self, entries):
        key, envelope = self.host.create()
        self.host.save(key, envelope, entries)
        return key

    def export(self, key, path, **args):
        request = self.host.send({"cmd": "export_file", "args": dict({"sessionId": key, "kind": "excel",
                                                                       "archiveIndex": None}, **args)})
        shown = self.host.answer_dialog(path)
        return shown, self.host.wait(request)

    def import_file(self, key, path):
        request = self.host.send({"cmd": "import_file", "args": {"kind": "excel", "sessionId": key}})
        shown = self.host.answer_dialog(path)
        return shown, self.host.wait(request)

    def imported(self, key, path):
        shown, reply = self.import_file(key, path)
        self.assertTrue(reply.ok, reply)
        self.assertEqual(shown["filters"], EXCEL_FILTER)
        return reply.value["entries"]

    def refusal(self, key, path):
        _, reply = self.import_file(key, path)
        self.assertFalse(reply.ok, reply)
        return reply.error

    def test_two_thousand_items_of_every_type_come_back_field_for_field(self):
        rng = random.Random(20)
        kinds = sorted(TYPES)
        items = [random_item(rng, kinds[i % len(kinds)]) for i in range(2000)]
        key = self.vault(items)
        path = os.path.join(self.out, "all.xlsx")
        shown, reply = self.export(key, path)
        self.assertEqual(reply.raw, '{"saved":true}')
        self.assertEqual(shown["filters"], EXCEL_FILTER)
        self.assertRegex(shown["name"], r"^Vesmar-\d{4}-\d\d-\d\d-\d{6}\.xlsx$")
        back = self.imported(key, path)
        self.assertEqual(len(back), 2000)
        self.assertEqual(len({entry["id"] for entry in back} | {entry["id"] for entry in items}), 4000)
        for original, entry in zip(items, back):
            self.assertEqual(without_id(entry), without_id(original))

        # The independent reader sees the layout, every item cell as text, and no formula anywhere.
        book = openpyxl.load_workbook(path)
        self.assertEqual(book.sheetnames, ["Items", "Lees mij"])
        sheet = book["Items"]
        self.assertEqual(sheet.freeze_panes, "C2")
        self.assertEqual(sheet.auto_filter.ref, "A1:BR2001")
        self.assertEqual(sheet.row_dimensions[1].height, 30)
        self.assertEqual({letter: sheet.column_dimensions[letter].width for letter in ("A", "E", "F", "G", "BR")},
                         {"A": 26, "E": 26, "F": 48, "G": 26, "BR": 26})
        header = sheet["A1"]
        self.assertEqual((header.value, sheet["F1"].value, sheet["BR1"].value), ("Type", "Notities", "Extra veld 20"))
        self.assertTrue(header.font.b)
        self.assertEqual(header.font.color.rgb, "FFF6E8C9")
        self.assertEqual((header.fill.fill_type, header.fill.fgColor.rgb), ("solid", "FF51402A"))
        self.assertTrue(header.alignment.wrap_text)
        kinds_seen = set()
        for row in sheet.iter_rows(min_row=2):
            for cell in row:
                self.assertEqual(cell.number_format, "@")
                self.assertEqual(cell.font.sz, 11)
                self.assertIn(cell.data_type, ("s", "n"))  # "n" is openpyxl's type of a blank cell
                if cell.data_type == "n":
                    self.assertIsNone(cell.value)
            kinds_seen.add(row[0].value)
        self.assertEqual(kinds_seen, set(TYPES))
        notes = book["Lees mij"]
        self.assertEqual(notes.column_dimensions["A"].width, 100)
        self.assertEqual(notes["A1"].value, "Vesmar — Excel-uitwisseling")
        self.assertEqual(notes.max_row, 8)
        # The reader is told every type the import knows, once.
        named = notes["A6"].value.removeprefix("Type: ").removesuffix(".").split(", ")
        self.assertEqual(sorted(named), sorted(TYPES))

    def test_items_in_the_bin_stay_out_and_a_missing_type_is_a_login(self):
        kept = {"id": str(uuid.uuid4()), "title": "Bank", "username": "", "password": "p", "url": "", "notes": "",
                "createdAt": "2026-01-01T00:00:00Z", "updatedAt": "2026-01-01T00:00:00Z", "favorite": True}
        binned = dict(kept, id=str(uuid.uuid4()), title="Weg", deletedAt="2026-02-01T00:00:00Z")
        key = self.vault([kept, binned])
        path = os.path.join(self.out, "two.xlsx")
        self.export(key, path)
        sheet = openpyxl.load_workbook(path)["Items"]
        self.assertEqual([c.value for c in sheet[2][:7]], ["login", "Bank", None, "p", None, None, "Ja"])
        self.assertEqual(sheet.max_row, 2)
        self.assertEqual(self.imported(key, path)[0]["type"], "login")

    def test_the_cell_limit_counts_utf16_units(self):
        # 10,000 emoji are 20,000 UTF-16 units (within a cell) but 40,000 bytes; an extra field of 6,000
        # control characters is 6,000 units, but its JSON text (\u0001 each) is over 32,767.
        server = random_item(random.Random(2), "server")
        server.pop("extraFields", None)
        server["fields"] = {"privateKey": "😀" * 10000}
        key, envelope = self.host.create()
        envelope = self.host.save(key, envelope, [server])
        path = os.path.join(self.out, "long.xlsx")
        self.assertTrue(self.export(key, path)[1].ok)
        self.assertEqual(self.imported(key, path)[0]["fields"]["privateKey"], "😀" * 10000)
        extra = {"id": str(uuid.uuid4()), "label": "L", "value": "\x01" * 6000, "secret": False}
        self.host.save(key, envelope, [dict(server, extraFields=[extra])])
        # Refused before the save dialog opens, so no dialog is answered.
        reply = self.host.call("export_file", {"sessionId": key, "kind": "excel", "archiveIndex": None})
        self.assertEqual(reply.error, "Een veld is te lang voor Excel. Gebruik de versleutelde back-up.")

    def test_an_empty_vault_gives_the_header_row_alone(self):
        key = self.vault([])
        path = os.path.join(self.out, "empty.xlsx")
        self.export(key, path)
        sheet = openpyxl.load_workbook(path)["Items"]
        self.assertEqual(sheet.max_row, 1)
        self.assertIsNone(sheet.auto_filter.ref)
        self.assertEqual(self.refusal(key, path), "Het tabblad bevat geen items om te importeren.")

    def test_early_refusals(self):
        key = self.vault([])
        cases = [
            ("import_file", {"kind": "excel", "sessionId": None}, "Open eerst je kluis."),
            ("import_file", {"kind": "excel", "sessionId": str(uuid.uuid4())}, "Je kluis is vergrendeld. Open hem opnieuw."),
            ("export_file", {"sessionId": key, "kind": "excel", "archiveIndex": 0, "archivePassword": None},
             "Deze reservekopie bestaat niet."),
        ]
        for cmd, args, message in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.host.err(cmd, args), message)
        self.assertEqual(self.host.dialogs, [])

    def test_a_reserve_copy_is_never_a_spreadsheet(self):
        key = self.vault([])
        record = self.host.ok("read_record")
        record["archives"] = [{"createdAt": "1", "envelope": record["envelope"]}]
        self.host.store(record)
        self.assertEqual(self.host.err("export_file", {"sessionId": key, "kind": "excel", "archiveIndex": 0,
                                                       "archivePassword": None}), "Ongeldige export.")

    def test_the_workbook_is_on_disk_only_where_the_user_saved_it(self):
        marker = "Distinctive-Pa55word-" + uuid.uuid4().hex
        items = [dict(random_item(random.Random(1), "login"), password=marker)]
        key = self.vault(items)
        tmp = tempfile.gettempdir()
        path = os.path.join(self.out, "plain.xlsx")
        request = self.host.send({"cmd": "export_file", "args": {"sessionId": key, "kind": "excel",
                                                                 "archiveIndex": None, "archivePassword": None}})
        # While the save dialog is open the workbook exists only in memory.
        self.host.next_dialog()
        places = [tmp, "/dev/shm", "/var/tmp", self.host.folder]
        for place in places:
            for name in glob.glob(os.path.join(place, "**"), recursive=True):
                if os.path.isfile(name) and not os.path.islink(name) and os.access(name, os.R_OK):
                    try:
                        with open(name, "rb") as f:
                            self.assertNotIn(marker.encode(), f.read(), name)
                    except OSError:
                        pass
        self.host.control("dialog", answer=path)
        self.assertTrue(self.host.wait(request).ok)
        self.assertEqual(openpyxl.load_workbook(path)["Items"]["D2"].value, marker)

    def test_crafted_archives_are_refused_with_their_text(self):
        key = self.vault([])
        for name, _, message in sheets.CRAFTED:
            with self.subTest(name=name):
                path = sheets.make(self.out, name)
                if message is None:
                    self.assertEqual([e["title"] for e in self.imported(key, path)], ["Bank"])
                else:
                    self.assertEqual(self.refusal(key, path), message)

    def test_hostile_workbooks_are_refused_or_read_and_change_nothing(self):
        # A few kilobytes each, asking for gigabytes to terabytes of text or millions of nested elements.
        key = self.vault([item("Bank")])
        before = self.host.vault_bytes()
        for name, make, message in hostile.HOSTILE:
            with self.subTest(name=name):
                path = os.path.join(hostile.FOLDER, name)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), make(), "the committed file is not what the script makes")
                if message is None:
                    self.assertEqual([e["title"] for e in self.imported(key, path)], ["Bank"])
                else:
                    self.assertEqual(self.refusal(key, path), message)
        self.assertEqual(self.host.vault_bytes(), before)

    def test_hand_made_workbooks(self):
        key = self.vault([])
        E = "Onbekende kolom ‘{}’. Gebruik de kolommen uit een Vesmar-export."
        extra = '{"id":"%s","label":"L","secret":true,"value":"v"}' % uuid.uuid4()
        cases = [
            # (rows, expected items as {key: value} or the refusal)
            ([["Name", "E-mailadres", "Login URI", "Categorie", "Favourite"], ["A", "u", "https://x", "Wi-Fi netwerk", "JA"]],
             [{"title": "A", "username": "u", "url": "https://x", "type": "wifi", "favorite": True}]),
            ([["Titel", "Type"], ["a", "Beveiligde notities"], ["b", "Streaming en TV"], ["c", "-"], ["d", "Veilige notitie"]],
             [{"type": "note"}, {"type": "streaming"}, {"type": "login"}, {"type": "note"}]),
            ([["Titel", "Favoriet"], ["a", "Yes"], ["b", "1"], ["c", True], ["d", "Nee"], ["e", "x"], ["f", None]],
             [{"favorite": f} for f in (True, True, True, False, False, False)]),
            ([["Titel", "Wachtwoord", "port"], ["a", " spaced ", None]], [{"password": " spaced "}]),
            ([["Titel", "Type", "Private key"], ["a", "server", "KEY"]], [{"fields": {"privateKey": "KEY"}}]),
            ([["Titel", "extra:6"], ["a", '{"id":"%s","label":"L","secret":true,"value":"v"}' % uuid.uuid4()]],
             [{"extraFields": [{"label": "L", "secret": True, "value": "v"}]}]),
            ([["Titel", "Wachtwoord"], ["a", 22.0], None, ["b", 0.5]], [{"password": "22"}, {"password": "0.5"}]),
            # Numbers with the fewest digits that identify them, written out: LibreOffice's and openpyxl's.
            ([["Titel", "Wachtwoord", "Notities"],
              ["a", ("raw", '<c r="B2"><v>1.23456789012346E+018</v></c>'), 1.234567890123457e+17]],
             [{"password": "1234567890123460000", "notes": "123456789012345700"}]),
            # What a spreadsheet program reads where the value is plain: white space around it, the
            # largest double as openpyxl writes it.
            ([["Titel", "Wachtwoord", "Notities", "Favoriet"],
              ["a", ("raw", '<c r="B2"><v> 5 </v></c>'), ("raw", '<c r="C2"><v>1.797693134862316e+308</v></c>'),
               ("raw", '<c r="D2" t="b"><v>\n1\n</v></c>')]],
             [{"password": "5", "notes": "17976931348623157" + "0" * 292, "favorite": True}]),
            # Where it is not, the row says so.
            ([["Titel", "Wachtwoord"], ["a", "p"], ["b", ("raw", '<c r="B3"><v/></c>')]],
             "Rij 3 bevat een Excel-fout. Corrigeer die eerst."),
            ([["Titel", "Favoriet"], ["a", ("raw", '<c r="B2" t="b"><v>TRUE</v></c>')]],
             "Rij 2 bevat een Excel-fout. Corrigeer die eerst."),
            ([["Titel", "Wachtwoord"], ["a", ("raw", '<c r="B2"><v>1e309</v></c>')]],
             "Rij 2 bevat een Excel-fout. Corrigeer die eerst."),
            ([["Titel"], ["a"]], [{"type": "login", "fields": {}}]),
            # No-break and ideographic spaces are white space: the column has no name and is ignored.
            ([["Titel", "\u00a0\u3000"], ["a"]], [{"title": "a"}]),
            ([["Titel", "id"], ["a", "b"]], E.format("id")),
            ([["Titel", "Gewijzigd"], ["a", "b"]], E.format("Gewijzigd")),
            ([["Titel", "x" * 70], ["a", "b"]], E.format("x" * 60)),
            ([["Titel", "Title"], ["a", "b"]], "Er zijn dubbele kolomnamen in het Excel-bestand."),
            ([["Wachtwoord"], ["a"]], "De kolom Titel (of Title/Name) ontbreekt op rij 1."),
            ([["Titel", "Type"], ["a", "login"], None, ["b", "Kluis"]], "Onbekend itemtype op rij 4."),
            ([["Titel", "host"], ["a", "h"]], "Een veld op rij 2 hoort niet bij dit itemtype."),
            ([["Titel", "Aangemaakt"], ["a", 46000]], "Rij 2 is ongeldig: controleer Titel, veldlengtes en datums."),
            ([["Titel"], ["   "]], "Rij 2 is ongeldig: controleer Titel, veldlengtes en datums."),
            ([["Titel", "Extra veld 1"], ["a", "not json"]], "Extra veld op rij 2 is geen geldige Vesmar-veldnotatie."),
            ([["Titel", "Extra veld 1"], ["a", "7"]], "Rij 2 is ongeldig: controleer Titel, veldlengtes en datums."),
            # An extra field is read from at most 32,767 characters, the most a cell holds: past that its
            # row is invalid, but only once every cell of the row has had its own checks.
            ([["Titel", "Extra veld 1"], ["a", " " * (32_767 - len(extra)) + extra]],
             [{"extraFields": [{"label": "L", "secret": True, "value": "v"}]}]),
            ([["Titel", "Extra veld 1"], ["a", " " * (32_768 - len(extra)) + extra]],
             "Rij 2 is ongeldig: controleer Titel, veldlengtes en datums."),
            ([["Titel", "Extra veld 1", "Notities"], ["a", "[" + "0," * 20_000 + "0]", ("error", "#DIV/0!")]],
             "Rij 2 bevat een Excel-fout. Corrigeer die eerst."),
            ([["Titel", ""], ["a", "b"]], "Rij 2 bevat gegevens onder een lege kolomnaam."),
            ([["Titel", "Notities"], ["a", ("error", "#DIV/0!")]], "Rij 2 bevat een Excel-fout. Corrigeer die eerst."),
            ([["Titel"]], "Het tabblad bevat geen items om te importeren."),
            ([[None, None], [None, "a"]], "Begin de kolomnamen in cel A1 en gebruik maximaal 2.000 items."),
            ([[None]], "Het tabblad is leeg."),
        ]
        for number, (rows, expected) in enumerate(cases):
            with self.subTest(rows=rows[:2]):
                path = os.path.join(self.out, f"hand-{number}.xlsx")
                sheets.workbook(path, rows)
                if isinstance(expected, str):
                    self.assertEqual(self.refusal(key, path), expected)
                    continue
                entries = self.imported(key, path)
                self.assertEqual(len(entries), len(expected))
                for entry, wanted in zip(entries, expected):
                    self.assertEqual(uuid.UUID(entry["id"]).version, 4)
                    for name, value in wanted.items():
                        if name == "extraFields":
                            entry[name] = [{k: v for k, v in x.items() if k != "id"} for x in entry[name]]
                        self.assertEqual(entry[name], value)

    def test_a_hand_made_sheet_names_every_type_of_the_table_in_any_letter_case(self):
        key = self.vault([])
        path = os.path.join(self.out, "types.xlsx")
        sheets.workbook(path, [["Type", "Titel"]] + [[kind.upper(), kind] for kind in TYPES])
        self.assertEqual([entry["type"] for entry in self.imported(key, path)], list(TYPES))

    def test_controls_a_workbook_spells_out_are_held_to_the_rules_of_typed_text(self):
        # The vault keeps these characters as they are typed; its rules count them and call a title of
        # white space alone (a vertical tab among it) blank.
        texts = {"title": "\x00a", "password": "\x01\x02\x1f", "notes": "\ufffe\uffff", "url": "\x0b"}
        key, envelope = self.host.create()
        envelope = self.host.save(key, envelope, [dict(item(), **texts)])
        blank = self.host.call("encrypt_entries", {"sessionId": key, "kdf": envelope["kdf"],
                                                   "entries": [item("\x0b ")], "base": envelope})
        self.assertEqual(blank.error, "Ongeldige of beschadigde Vesmar-kluis.")

        def text_cell(ref, xml):
            return ("raw", f'<c r="{ref}" t="inlineStr"><is><t>{xml}</t></is></c>')

        path = os.path.join(self.out, "controls.xlsx")
        sheets.workbook(path, [["Titel", "Wachtwoord", "Notities", "Website"],
                               ["_x0000_a", text_cell("B2", "_x0001_&#2;_x001F_"),
                                text_cell("C2", "_xFFFE_&#xFFFF;"), "_x000B_"],
                               [text_cell("A3", "_x000B_&#x20;")]])
        self.assertEqual(self.refusal(key, path), "Rij 3 is ongeldig: controleer Titel, veldlengtes en datums.")
        sheets.workbook(path, [["Titel", "Wachtwoord", "Notities", "Website"],
                               ["_x0000_a", text_cell("B2", "_x0001_&#2;_x001F_"),
                                text_cell("C2", "_xFFFE_&#xFFFF;"), "_x000B_"]])
        entries = self.imported(key, path)
        self.assertEqual({name: entries[0][name] for name in texts}, texts)

    def test_the_sheet_named_items_is_chosen_else_the_first(self):
        key = self.vault([])
        other = sheets.sheet_xml([["Titel"], ["other"]])
        items = sheets.sheet_xml([["Titel"], ["items"]])
        for order, title in (([("Blad1", other), ("Items", items)], "items"), ([("Blad1", other), ("items", items)], "other")):
            with self.subTest(order=[n for n, _ in order]):
                path = os.path.join(self.out, "choose.xlsx")
                sheets.write_zip(path, sheets.workbook_parts(order))
                self.assertEqual([e["title"] for e in self.imported(key, path)], [title])

    def test_locking_during_the_open_dialog(self):
        key = self.vault([])
        path = os.path.join(self.out, "a.xlsx")
        sheets.workbook(path, [["Titel"], ["a"]])
        request = self.host.send({"cmd": "import_file", "args": {"kind": "excel", "sessionId": key}})
        self.host.next_dialog()
        self.host.ok("lock_sessions", {})
        self.host.control("dialog", answer=path)
        self.assertEqual(self.host.wait(request).error, "Je kluis is ondertussen vergrendeld. Probeer opnieuw.")


if __name__ == "__main__":
    unittest.main()
