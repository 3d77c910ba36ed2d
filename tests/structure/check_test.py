#!/usr/bin/env python3
"""The layering check against small trees: each wrong edge is reported, and the right ones are not.

A check that silently stops matching (a changed include pattern, a layer that no prefix names) would
pass the real tree for ever; these trees show that every rule still fires.
"""

import contextlib
import io
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "tools" / "structure"))
import check  # noqa: E402

PAGE = "native-ui/locales/nl/"

# A file and what it holds; every tree has the spine and a markup leaf, so that a module may import one.
BASE = {
    "app/src/record/record.h": '#include "vesmar-core/src/formats/json.h"\n',
    "vesmar-core/src/formats/json.h": '#include "vesmar-core/src/messages/message.h"\n',
    "vesmar-core/src/messages/message.h": "#include <string>\n",
    "app/src/messages/messages.h": "#include <string_view>\n",
    "app/src/platform/clock.h": '#include "vesmar-core/src/crypto/secret.h"\n',
    "app/src/shell/run.cpp": '#include "app/src/dispatcher/app.h"\n#include "app/src/messages/messages.h"\n',
    "app/src/dispatcher/app.h": '#include "app/src/drafts/drafts.h"\n#include "app/src/record/record.h"\n',
    "app/src/drafts/drafts.h": '#include "app/src/record/record.h"\n#include "app/src/sessions/sessions.h"\n',
    "app/src/sessions/sessions.h": '#include "app/src/platform/clock.h"\n',
    PAGE + "markup.mjs": "export const esc = (text) => text;\n",
    PAGE + "page-state.mjs": "// @ts-check\nimport { esc } from './markup.mjs';\nstate.busy = true;\nstate.epoch += 1;\n",
    PAGE + "page-workspace.mjs": ("if (state.busy === false && state.epoch !== 2) state.selected = null;\n"
                                  "Object.assign(state, { selected: session, mobileView: 'list', query: epoch });\n"),
    PAGE + "app.mjs": "// @ts-check\nimport { state } from './page-state.mjs';\nimport('./settings.mjs');\n",
    PAGE + "settings.mjs": "// The settings.\n// @ts-check\nimport { esc } from './markup.mjs';\n",
}

# (what is wrong, the file added or replaced, its text, a part of the fault the check must print)
WRONG = [
    ("core includes the host", "vesmar-core/src/items/entries.cpp", '#include "app/src/record/record.h"\n',
     "(core) reaches app/src/record/record.h (host)"),
    ("core takes the host's texts", "vesmar-core/src/items/entries.cpp",
     '#include "app/src/messages/messages.h"\n', "(core) reaches app/src/messages/messages.h (host texts)"),
    ("core includes the platform", "vesmar-core/src/crypto/kdf.cpp", '#include "app/src/platform/clock.h"\n',
     "(platform)"),
    ("host includes the shell", "app/src/dispatcher/app.h", '#include "app/src/shell/run.h"\n',
     "app/src/dispatcher/app.h (host) reaches app/src/shell/run.h (shell)"),
    ("platform includes the host", "app/src/platform/clock.h", '#include "app/src/runtime/runtime.h"\n',
     "app/src/platform/clock.h (platform) reaches app/src/runtime/runtime.h (host)"),
    ("platform takes the host's texts", "app/src/platform/clipboard_fake.cpp",
     '#include "app/src/messages/messages.h"\n', "(platform) reaches app/src/messages/messages.h (host texts)"),
    ("a text list includes the host", "app/src/messages/drive.h", '#include "app/src/record/record.h"\n',
     "app/src/messages/drive.h (host texts) reaches app/src/record/record.h (host)"),
    ("the core's texts include the core", "vesmar-core/src/messages/message.h",
     '#include "vesmar-core/src/formats/json.h"\n', "(core texts) reaches vesmar-core/src/formats/json.h (core)"),
    ("a page module imports the spine", PAGE + "settings.mjs", "import { state } from './page-state.mjs';\n",
     PAGE + "settings.mjs (page module) reaches " + PAGE + "page-state.mjs (page spine)"),
    ("a spine module is loaded lazily by a leaf", PAGE + "settings.mjs", "const s = import('./app.mjs');\n",
     "(page spine)"),
    ("a leaf imports the spine for its effects", PAGE + "settings.mjs", "import './page-state.mjs';\n",
     PAGE + "settings.mjs (page module) reaches " + PAGE + "page-state.mjs (page spine)"),
    ("page modules import in a circle", PAGE + "markup.mjs", "export { esc } from './settings.mjs';\n",
     "page modules import in a circle: "),
    ("a host folder includes one after it in the order", "app/src/record/record.cpp",
     '#include "app/src/dispatcher/app.h"\n',
     "app/src/record/record.cpp (record) reaches app/src/dispatcher/app.h (dispatcher), which stands after it"),
    ("a subsystem takes the whole application context", "app/src/drafts/drafts.cpp",
     '#include "app/src/dispatcher/app.h"\n', "(drafts) reaches app/src/dispatcher/app.h (dispatcher)"),
    ("two subsystems include each other", "app/src/sessions/sessions.h",
     '#include "app/src/credentials/credentials.h"\n', "(sessions) reaches app/src/credentials/credentials.h"),
    ("a host folder has no place in the order", "app/src/vault/vault.h", "#pragma once\n",
     "app/src/vault/ has no place in the host's order"),
    ("a source stands loose", "app/src/uuid.cpp", "int x;\n", "app/src/uuid.cpp stands loose in app/src/"),
    ("a spine module sets busy itself", PAGE + "page-bin.mjs", "state.busy = true;\n",
     PAGE + "page-bin.mjs writes state.busy"),
    ("a leaf moves the epoch", PAGE + "settings.mjs", "state.epoch++;\n", PAGE + "settings.mjs writes state.epoch"),
    ("a flow sets the session among view fields", PAGE + "page-editor.mjs",
     "Object.assign(state, { selected: 1,\n  session: null });\n", PAGE + "page-editor.mjs writes state.session"),
    ("a checked module loses its mark", PAGE + "settings.mjs", "import { esc } from './markup.mjs'; // @ts-check\n",
     PAGE + "settings.mjs does not open with // @ts-check"),
    ("a flow ends an adoption by hand", PAGE + "page-editor.mjs", "Object.assign(state, { remoteSession, adopting: false });\n",
     "writes state.remoteSession"),
    ("a core source stands loose", "vesmar-core/src/session.cpp", "int x;\n", "stands loose in vesmar-core/src/"),
]


def faults(files):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return (list(check.wrong_edges(root)) + list(check.loose_sources(root)) + list(check.state_writes(root)) +
                list(check.unchecked_modules(root)))


class LayeringCheck(unittest.TestCase):
    def test_the_allowed_edges_pass(self):
        self.assertEqual(faults(BASE), [])

    def test_each_wrong_edge_is_reported(self):
        for what, name, text, expected in WRONG:
            with self.subTest(what):
                found = faults({**BASE, name: text})
                self.assertTrue(any(expected in fault for fault in found), found)


# A factory whose inputs are a typedef, and the spine's call of it; the call's keys are filled in.
FACTORY = """// @ts-check
/**
 * @typedef {object} ScreenParts
 * @property {(text: string) => void} toast
 * @property {() => void} closeModal
 */
/** @param {ScreenParts} parts */
export function screen({ toast, closeModal }) {
  return () => { closeModal(); toast('klaar'); };
}
"""
CALLER = "// @ts-check\nimport { screen } from './screen.mjs';\nscreen({ toast: () => {}, %s: () => {} });\n"


class TypeCheck(unittest.TestCase):
    def run_check(self, key):
        compiler = REPOSITORY / check.TSC
        if not compiler.is_file():
            self.skipTest(f"{check.TSC} is missing; run scripts/install-deps.sh")
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            shutil.copytree(REPOSITORY / "tools/structure/page-types", root / "tools/structure/page-types")
            (root / PAGE).mkdir(parents=True)
            (root / PAGE / "screen.mjs").write_text(FACTORY, encoding="utf-8")
            (root / PAGE / "app.mjs").write_text(CALLER % key, encoding="utf-8")
            (root / "node_modules").mkdir()
            os.symlink(REPOSITORY / "node_modules/typescript", root / "node_modules/typescript")
            shown = io.StringIO()
            with contextlib.redirect_stdout(shown):
                status = check.type_check(root)
            return status, shown.getvalue()

    def test_a_factory_called_with_its_inputs_passes(self):
        self.assertEqual(self.run_check("closeModal"), (0, ""))

    def test_a_misnamed_input_fails_and_is_named(self):
        status, shown = self.run_check("closeDialog")
        self.assertEqual(status, 1)
        self.assertIn("app.mjs", shown)
        self.assertIn("'closeDialog' does not exist in type 'ScreenParts'", shown)

    def test_without_the_compiler_it_is_skipped_and_says_so(self):
        with tempfile.TemporaryDirectory() as folder:
            shown = io.StringIO()
            with contextlib.redirect_stdout(shown):
                status = check.type_check(pathlib.Path(folder))
        self.assertEqual(status, check.SKIPPED)
        self.assertIn("scripts/install-deps.sh", shown.getvalue())


if __name__ == "__main__":
    unittest.main()
