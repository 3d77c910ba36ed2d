#!/usr/bin/env python3
"""The layering rule of the project, and the check that holds it.

Every `#include "..."` of the C++ sources and every relative `import` of the page's modules is an edge
from one layer to another. The rule below lists, for each layer, the layers it must never reach; page
modules, spine or not, also never import each other in a circle. Within the host, the folders of app/src/
stand in one order, and a folder's sources include only the folders before it. The host's and the core's
sources live in folders named for what they serve, so that the folder names read as a table of contents;
a source file standing loose beside those folders is reported too. Run with the repository's root folder; prints
each fault and fails when there is one.

The page's fields that say which vault is open and whether a flow is on its way are written by the
named transitions of page-state.mjs alone; an assignment to one of them anywhere else is a fault, so
that no flow can set `busy` and forget to clear it, or move the epoch behind the others' backs.

With `--types`, the page's type check instead: the spine and the factories it wires open with
`// @ts-check`, and the TypeScript compiler that package.json pins reads them with the typedefs
beside each factory (tools/structure/page-types/), so that an input handed to a factory under a wrong
name fails here rather than as an undefined call on some later click. Without the npm packages it is
skipped (exit 77) and says so.
"""

import pathlib
import re
import subprocess
import sys

# Layers of the C++ sources, by folder; the first prefix that matches a path names its layer.
CPP_LAYERS = [
    ("app/src/messages/", "host texts"),
    ("vesmar-core/src/messages/", "core texts"),
    ("app/src/platform/", "platform"),
    ("app/src/shell/", "shell"),
    ("app/src/", "host"),
    ("vesmar-core/src/", "core"),
]

# The host's folders, lowest first. Each includes only the folders before it, so that the host has no
# include circle and a subsystem's signatures say which parts of the application it touches: only the
# dispatcher sees the whole application context, and the shell builds it. A new folder takes its place
# here before it may include or be included.
HOST_FOLDER = "app/src/"
HOST_ORDER = [
    "messages",  # the user texts
    "platform",  # the desktop it runs on
    "runtime",  # thread pools, guarded state, time stamps
    "images",
    "excel",
    "sessions",  # the session table and the vault commands on it
    "record",  # vault.json and its locks; a save is checked against the open session
    "drafts",  # draft files beside the record, sealed under the session's key
    "credentials",  # a credential change carries the open draft to the next key
    "transfers",  # backups and spreadsheets in and out; a backup carries the reserve copies
    "desktop",  # the lock policy and the sensitive clipboard
    "drive",  # folder sync, on top of the record, the credentials and the transfers
    "icons",
    "record_images",
    "dispatcher",  # the application context and the command table
    "shell",  # the window
]

# The page's spine: the modules that hold the application's state and flows, from the state object up
# to the start-up in app.mjs. Every other page module is a leaf that the spine imports and hands what
# it needs.
PAGE_FOLDER = "native-ui/locales/nl/"
PAGE_SPINE = {
    "page-state.mjs",
    "page-session.mjs",
    "page-actions.mjs",
    "page-workspace.mjs",
    "page-editor.mjs",
    "page-bin.mjs",
    "workspace-actions.mjs",
    "page-credentials.mjs",
    "page-icons.mjs",
    "app.mjs",
}

# The rule: a layer and the layers it must never include or import. The user texts are lists and nothing
# else, so that every part of the program can take its texts from them.
FORBIDDEN = {
    "core": {"host", "host texts", "platform", "shell"},
    "core texts": {"core", "host", "host texts", "platform", "shell"},
    "host": {"shell"},
    "host texts": {"core", "host", "platform", "shell"},
    "platform": {"host", "host texts", "shell"},
    "page module": {"page spine"},
}

# The fields of the page's state that only page-state.mjs writes, and the module that does.
PAGE_STATE_OWNER = "page-state.mjs"
OWNED_FIELDS = ("busy", "epoch", "session", "remoteSession", "adopting", "systemDialog")
FIELD_WRITE = re.compile(r"\bstate\.(" + "|".join(OWNED_FIELDS) + r")\s*(?:=(?!=)|\+=|-=|\+\+|--)")
STATE_ASSIGN = re.compile(r"Object\.assign\(\s*state\s*,\s*\{([^}]*)\}")
OWNED_KEY = re.compile(r"(?:^|,)\s*(" + "|".join(OWNED_FIELDS) + r")\s*(?=[:,]|$)")

# The page modules that the type check reads (each opens with `// @ts-check`): the spine but the
# workspace's drawing, whose DOM lookups are not typed yet, and every factory the spine hands inputs.
TYPE_CHECKED = sorted((PAGE_SPINE - {"page-workspace.mjs"})
                      | {"drive-sync.mjs", "sync.mjs", "credential-flow.mjs", "settings.mjs", "file-tools.mjs"})
TS_CHECK = re.compile(r"\A(?://[^\n]*\n|\s)*?// @ts-check\b")
TYPES_CONFIG = "tools/structure/page-types/tsconfig.json"
TSC = "node_modules/typescript/bin/tsc"
SKIPPED = 77

# Folders whose sources all belong in a subfolder.
GROUPED_FOLDERS = ["app/src/", "vesmar-core/src/"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A static import or re-export, a dynamic import, and an import for its effects alone.
IMPORT = re.compile(r"""(?:^|\s)(?:import|export)\s[^'"]*?from\s+['"](\.[^'"]+)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)"""
                    r"""|(?:^|\s)import\s*['"](\.[^'"]+)['"]""", re.M)


def cpp_layer(path):
    for prefix, layer in CPP_LAYERS:
        if path.startswith(prefix):
            return layer
    return None


def page_layer(name):
    return "page spine" if name in PAGE_SPINE else "page module"


def cpp_edges(root):
    for source in sorted(root.glob("app/src/**/*")) + sorted(root.glob("vesmar-core/src/**/*")):
        if source.suffix not in (".h", ".cpp", ".in") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
            yield relative, cpp_layer(relative), included, cpp_layer(included)


def page_edges(root):
    folder = root / PAGE_FOLDER
    for module in sorted(folder.glob("*.mjs")):
        text = module.read_text(encoding="utf-8")
        for match in IMPORT.finditer(text):
            target = (module.parent / (match.group(1) or match.group(2) or match.group(3))).resolve()
            if target.parent != folder.resolve():
                continue
            yield (PAGE_FOLDER + module.name, page_layer(module.name), PAGE_FOLDER + target.name,
                   page_layer(target.name))


def page_circles(root):
    imports = {}
    for source, _, target, _ in page_edges(root):
        imports.setdefault(source, set()).add(target)
    # Depth first; a module met again while it is still on the path closes a circle.
    done, path, circles = set(), [], []

    def walk(module):
        if module in path:
            circles.append(path[path.index(module):] + [module])
            return
        if module in done:
            return
        path.append(module)
        for target in sorted(imports.get(module, ())):
            walk(target)
        path.pop()
        done.add(module)

    for module in sorted(imports):
        walk(module)
    return circles


def host_folder(path):
    if not path.startswith(HOST_FOLDER):
        return None
    rest = path[len(HOST_FOLDER):]
    return rest.split("/", 1)[0] if "/" in rest else None


def against_host_order(source, target):
    """Whether an include runs from one of the host's folders to one after it in the order."""
    source_folder, target_folder = host_folder(source), host_folder(target)
    if source_folder not in HOST_ORDER or target_folder not in HOST_ORDER:
        return False  # an unplaced folder is reported once, by itself
    return HOST_ORDER.index(target_folder) > HOST_ORDER.index(source_folder)


def unplaced_host_folders(root):
    folder = root / HOST_FOLDER
    if not folder.is_dir():
        return
    for entry in sorted(folder.iterdir()):
        if entry.is_dir() and entry.name not in HOST_ORDER:
            yield f"{HOST_FOLDER}{entry.name}/ has no place in the host's order (HOST_ORDER)"


def wrong_edges(root):
    cpp = list(cpp_edges(root))
    for source, layer, target, target_layer in cpp + list(page_edges(root)):
        if target_layer in FORBIDDEN.get(layer, ()):
            yield f"{source} ({layer}) reaches {target} ({target_layer})"
    for source, _, target, _ in cpp:
        if against_host_order(source, target):
            yield (f"{source} ({host_folder(source)}) reaches {target} ({host_folder(target)}), "
                   "which stands after it in the host's order")
    yield from unplaced_host_folders(root)
    for circle in page_circles(root):
        yield "page modules import in a circle: " + " -> ".join(circle)


def state_writes(root):
    folder = root / PAGE_FOLDER
    for module in sorted(folder.glob("*.mjs")):
        if module.name == PAGE_STATE_OWNER:
            continue
        text = module.read_text(encoding="utf-8")
        fields = [match.group(1) for match in FIELD_WRITE.finditer(text)]
        for match in STATE_ASSIGN.finditer(text):
            fields += [key.group(1) for key in OWNED_KEY.finditer(match.group(1))]
        for field in sorted(set(fields)):
            yield (f"{PAGE_FOLDER}{module.name} writes state.{field}; only the transitions of "
                   f"{PAGE_FOLDER}{PAGE_STATE_OWNER} do")


def unchecked_modules(root):
    for name in TYPE_CHECKED:
        module = root / PAGE_FOLDER / name
        if module.is_file() and not TS_CHECK.match(module.read_text(encoding="utf-8")):
            yield f"{PAGE_FOLDER}{name} does not open with // @ts-check; the type check would pass it unread"


def type_check(root):
    compiler = root / TSC
    if not compiler.is_file():
        print(f"skipped: {TSC} is missing; run scripts/install-deps.sh to install the npm packages")
        return SKIPPED
    ran = subprocess.run(["node", str(compiler), "--noEmit", "-p", str(root / TYPES_CONFIG)], cwd=root,
                         capture_output=True, text=True, check=False)
    print(ran.stdout + ran.stderr, end="")
    return 0 if ran.returncode == 0 else 1


def loose_sources(root):
    for folder in GROUPED_FOLDERS:
        for source in sorted((root / folder).iterdir()):
            relative = source.relative_to(root).as_posix()
            if source.is_file():
                yield f"{relative} stands loose in {folder}; it belongs in the folder of what it serves"


def main(argv):
    if len(argv) == 3 and argv[1] == "--types":
        return type_check(pathlib.Path(argv[2]))
    if len(argv) != 2:
        print("usage: check.py [--types] <repository root>", file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    wrong = (list(wrong_edges(root)) + list(loose_sources(root)) + list(state_writes(root)) +
             list(unchecked_modules(root)))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
