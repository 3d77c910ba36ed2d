"""The program beside KeePassXC (Debian's 2.7 package) in the same run, on the same items, each watched
from outside the same way: its X window's pixels on the virtual display, and inotify on the folder of
the file a save replaces. Both windows get the same size; every key is sent by xdotool.

  - start: the program started on a stored vault to its first paint (its window showing more than a
    few colours), started in turn with KeePassXC on its database. The program's own first application
    screen (its locked screen drawn, thousands of colours) is shown beside it.
  - unlock: the password typed, then Return to the first picture of the list's first rows that differs
    from the one before (the locked screen). The program's page clock is shown beside it.
  - save: an item's title edited, then the save key (Return in the program's editor, which stores
    the item; Ctrl+S in KeePassXC, once its edit has been applied) to the vault's file replaced.

Vaults of 200 and 2,000 items (bench/page/window-vault.mjs): the program's stored through its host's
commands, KeePassXC's imported by keepassxc-cli from KeePass XML holding the same titles, user names,
passwords, addresses, notes and each type's fields. KeePassXC's key derivation is set to take about
as long as the program's (bench_unlock's BM_Pbkdf2Derivation, measured first), or the 100 ms that
keepassxc-cli allows at least.

KeePassXC is installed here (apt-get) when it is missing; nothing else installs it.

usage (after a release build with the benchmarks; as root, or with keepassxc installed):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_peer.py \\
      build/release [--runs N] [--only 200|2000]
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path
from xml.sax.saxutils import escape

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# window_save gives the run a home of its own before the driver reads where the data lives.
import window_save  # noqa: E402
from window_save import PASSWORD, WATCH_UNLOCK, store, title_typed  # noqa: E402

from outside import Replacements, end_group, median, timed_unlocks, to_pixels, watched_start, window_named  # noqa: E402
import window_driver  # noqa: E402
from window_driver import Window, wait_for, xdotool  # noqa: E402

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

COUNTS = {"200": 200, "2000": 2000}
SCREEN_COLOURS = 1000  # window_start's: the program's locked screen, where its loading line has about 130
PEER_NAME = "KeePassXC$"
# The peer's settings in a home of its own: nothing it remembers from another run, no update check, no
# tray, and a save only when asked for, to the file replaced as a whole.
PEER_SETTINGS = """[General]
ConfigVersion=2
SingleInstance=false
RememberLastDatabases=false
OpenPreviousDatabasesOnStartup=false
AutoSaveAfterEveryChange=false
AutoSaveOnExit=false
BackupBeforeSave=false
UseAtomicSaves=true
UpdateCheckMessageShown=true
[GUI]
CheckForUpdates=false
ShowTrayIcon=false
MinimizeOnStartup=false
[Browser]
Enabled=false
[SSHAgent]
Enabled=false
[FdoSecrets]
Enabled=false
"""
# The peer's list in a window of the program's size: its first rows' titles, where the locked screen
# is empty (its password field, whose caret blinks, lies far below).
PEER_LIST = {"x": 480, "y": 128, "width": 120, "height": 84}


def peer_installed():
    """KeePassXC's version, once its package is installed."""
    if not (shutil.which("keepassxc") and shutil.which("keepassxc-cli")):
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "keepassxc"], check=True,
                       env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"}, stdout=subprocess.DEVNULL)
    return subprocess.run(["keepassxc-cli", "--version"], check=True, capture_output=True, text=True).stdout.strip()


def keepass_xml(items):
    """ITEMS as a KeePass XML export: one group, an entry per item with the same identifier."""
    def field(key, value, protect=False):
        shown = ' ProtectInMemory="True"' if protect else ""
        return f"<String><Key>{escape(key)}</Key><Value{shown}>{escape(str(value))}</Value></String>"

    entries = []
    for item in items:
        parts = [f"<Entry><UUID>{base64.b64encode(uuid.UUID(item['id']).bytes).decode()}</UUID>",
                 field("Title", item["title"]), field("UserName", item.get("username", "")),
                 field("Password", item.get("password", ""), protect=True), field("URL", item.get("url", "")),
                 field("Notes", item.get("notes", ""))]
        parts += [field(key, value) for key, value in item.get("fields", {}).items()]
        parts.append("</Entry>")
        entries.append("".join(parts))
    root = base64.b64encode(uuid.uuid4().bytes).decode()
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><KeePassFile><Meta><Generator>bench</Generator>'
            f'<DatabaseName>bench</DatabaseName></Meta><Root><Group><UUID>{root}</UUID><Name>Root</Name>'
            + "".join(entries) + "</Group></Root></KeePassFile>")


def peer_database(items, folder, kdf_ms):
    """KeePassXC's database of ITEMS under PASSWORD in FOLDER, by keepassxc-cli."""
    folder.mkdir(parents=True)
    xml = folder.parent / "items.xml"
    xml.write_text(keepass_xml(items))
    database = folder / "vault.kdbx"
    subprocess.run(["keepassxc-cli", "import", "-q", "-p", "-t", str(kdf_ms), str(xml), str(database)],
                   input=f"{PASSWORD}\n{PASSWORD}\n", check=True, capture_output=True, text=True)
    xml.unlink()
    return database


def session_env(home):
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "DISPLAY": os.environ["DISPLAY"]}
    for name in ("XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def peer_home(work):
    home = work / "peer-home"
    (home / ".config/keepassxc").mkdir(parents=True)
    (home / ".config/keepassxc/keepassxc.ini").write_text(PEER_SETTINGS)
    return home


def window_name(window_id):
    return xdotool("getwindowname", window_id).strip()


def program_run(build, items, runs, work):
    """The program's unlocks and saves; the first of each warms up and gives the box that is watched."""
    figures = {"save": []}
    replaced = Replacements(window_driver.DATA)
    window = Window(build / "tests/window/vesmar_window_probe_driven", work)
    try:
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window.window).split())
        figures["size"] = (geometry["WIDTH"], geometry["HEIGHT"])
        figures["unlock"], figures["unlock_page"] = timed_unlocks(window, PASSWORD, WATCH_UNLOCK, runs, "[data-item]")
        events = None
        for run in range(runs + 1):
            target = items[(run * 37) % len(items)]
            title_typed(window, target, f" {run}")
            time.sleep(0.5)
            window.until("!document.querySelector('#toast').classList.contains('visible')", "the last toast gone")
            ms, events = replaced.to_replaced("vault.json", lambda: xdotool("key", "Return"))
            if run:
                figures["save"].append(ms)
            window.until("!document.querySelector('#modal').open", "the editor closed")
            items = [{**item, "title": f"{item['title']} {run}"} if item["id"] == target["id"] else item
                     for item in items]
        figures["save_events"] = events
    finally:
        window.close()
        replaced.close()
    return figures


def peer_run(database, home, size, items, runs):
    """KeePassXC's unlocks and saves on DATABASE, in a window of SIZE; the first of each warms up."""
    figures = {"unlock": [], "save": []}
    display = Gdk.Display.get_default()
    replaced = Replacements(database.parent)
    child = subprocess.Popen(["keepassxc", str(database)], env=session_env(home), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        window = str(wait_for(lambda: window_named(display, PEER_NAME), "KeePassXC's window").get_xid())
        xdotool("windowsize", "--sync", window, *size)
        xdotool("windowfocus", "--sync", window)
        for run in range(runs + 1):
            wait_for(lambda: "[Locked]" in window_name(window), "KeePassXC's locked database")
            # Its password field has the focus once the database is locked.
            time.sleep(0.5)
            xdotool("type", "--delay", "5", PASSWORD)
            ms = to_pixels(window, PEER_LIST, lambda: xdotool("key", "Return"))
            if run:
                figures["unlock"].append(ms)
            wait_for(lambda: "[Locked]" not in window_name(window), "KeePassXC's database open")
            time.sleep(1)
            if run < runs:
                xdotool("key", "ctrl+l")
        events = None
        for run in range(runs + 1):
            # Its search finds the entry, Return takes the focus to it and Ctrl+E opens its editor, whose
            # title field has the focus; Return there applies the edit.
            xdotool("key", "ctrl+f")
            xdotool("type", "--delay", "5", items[(run * 37) % len(items)]["title"])
            time.sleep(1)
            xdotool("key", "Return")
            xdotool("key", "ctrl+e")
            time.sleep(0.5)
            xdotool("key", "End")
            xdotool("type", "--delay", "40", f" {run}")
            xdotool("key", "Return")
            wait_for(lambda: "*" in window_name(window), "KeePassXC's edit applied")
            time.sleep(0.5)
            ms, events = replaced.to_replaced(database.name, lambda: xdotool("key", "ctrl+s"))
            if run:
                figures["save"].append(ms)
            wait_for(lambda: "*" not in window_name(window), "KeePassXC's database saved")
            xdotool("key", "Escape")
        figures["save_events"] = events
    finally:
        child.terminate()
        child.wait()
        end_group(child.pid)
        replaced.close()
    return figures


def starts(build, database, home, runs):
    """The program and KeePassXC started in turn, RUNS times each: seconds to the first paint."""
    display = Gdk.Display.get_default()
    mine, peer = [], []
    for _ in range(runs):
        mine.append(watched_start([str(build / "app/vesmar")], session_env(window_save.HOME), "^Vesmar$", display,
                                  SCREEN_COLOURS))
        peer.append(watched_start(["keepassxc", str(database)], session_env(home), PEER_NAME, display, 0))
    return mine, peer


def measure(build, counts, runs, kdf_ms):
    work = Path(tempfile.mkdtemp(prefix="vesmar-bench-peer-"))
    columns = {}
    try:
        items_file = work / "items.json"
        subprocess.run(["node", str(HERE / "window-vault.mjs"), "plain", str(items_file)], check=True)
        every = json.loads(items_file.read_text())
        for label in counts:
            items = every[:COUNTS[label]]
            store(build / "app/vesmar-testhost", items)
            folder = work / label
            database = peer_database(items, folder / "peer", kdf_ms)
            home = peer_home(folder)
            mine_starts, peer_starts = starts(build, database, home, runs)
            program = program_run(build, items, runs, folder)
            peer = peer_run(database, home, program["size"], items, runs)
            load = open("/proc/loadavg").read().split()[:3]
            print(f"{label} items; load {' '.join(load)}", flush=True)
            print(f"  the program's save replaced: {program['save_events']}; KeePassXC's: {peer['save_events']}")
            columns[label] = {
                "start": (median([s[1] for s in mine_starts]) * 1e3, median([s[1] for s in peer_starts]) * 1e3),
                "screen": (median([s[2] for s in mine_starts]) * 1e3, None),
                "unlock": (median(program["unlock"]), median(peer["unlock"])),
                "unlock_page": (median(program["unlock_page"]), None),
                "save": (median(program["save"]), median(peer["save"])),
                "n": (len(program["save"]), len(peer["save"])),
                "load": " ".join(load),
            }
            print(f"  {json.dumps(columns[label])}", flush=True)
            shutil.rmtree(window_driver.DATA)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return columns


def table(columns):
    labels = [label for label in ["2000", "200"] if label in columns]
    named = {"2000": "2,000", "200": "200"}
    head = "| |" + "".join(f" this program, {named[label]} | KeePassXC, {named[label]} |" for label in labels)
    rows = [head, "|---|" + "---|---|" * len(labels)]
    steps = [("start to first paint", "start"), ("start to the locked screen drawn", "screen"),
             ("unlock to the list shown", "unlock"), ("unlock, the page's own clock", "unlock_page"),
             ("save to the file replaced", "save")]
    for name, key in steps:
        cells = []
        for label in labels:
            for value in columns[label][key]:
                cells.append("" if value is None else f"{value:.0f} ms")
        rows.append(f"| {name} | " + " | ".join(cells) + " |")
    rows.append("| /proc/loadavg after the runs at that size | " + " | ".join(
        cell for label in labels for cell in [columns[label]["load"]] * 2) + " |")
    return "\n".join(rows)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    build = Path(arguments[0]).resolve()
    runs = int(arguments[arguments.index("--runs") + 1]) if "--runs" in arguments else 5
    counts = [arguments[arguments.index("--only") + 1]] if "--only" in arguments else ["2000", "200"]
    try:
        version = peer_installed()
        derivation = window_save.floor(build / "bench/bench_unlock", "", "BM_Pbkdf2Derivation")
        kdf_ms = max(100, round(derivation))
        print(f"KeePassXC {version}; the program derives its key in {derivation:.0f} ms, KeePassXC's is set to "
              f"{kdf_ms} ms; {runs} runs of each step", flush=True)
        columns = measure(build, counts, runs, kdf_ms)
        print(table(columns))
        print(f"load {open('/proc/loadavg').read().strip()}")
    except window_driver.Failure as failure:
        sys.exit(f"window_peer: {failure}")
    finally:
        shutil.rmtree(window_save.HOME, ignore_errors=True)
