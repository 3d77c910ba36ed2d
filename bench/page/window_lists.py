"""The workspace's lists in the real window, on the 2,000-item vault of the Chromium benchmarks: the
release program is started on the current X display, the vault unlocked as a user does, and the page's
clock measures, with the steps of list-clock.js that search.mjs and save.mjs run in Chromium:
  - a keystroke in the search field (a word typed and taken back letter by letter, the value set as a
    key sets it), and the same word typed for real through xdotool (from the key event on),
  - the whole list drawn flat (a query of one space), grouped (the query emptied again), and paged
    through a view's height at a time,
  - the workspace drawn anew (with the standing one taken out, as after an unlock), and the standing one
    brought up to date after one item changed (as after a move to the bin),
  - a save from the editor's button: the whole save, and the workspace's part of it from the save's
    first change of the page after the native replies, in place and, every other save, drawn anew.
Beside them stands the engine's own cost of a frame (one digit of a text changed). Each figure is a
median over the runs; the load is printed beside them.

usage (after a release build):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_lists.py \
      build/release/tests/window/vesmar_window_probe_driven build/release/app/vesmar-testhost [SAVES]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

# The program keeps its data under HOME: the benchmark gives it a home of its own, so that it never
# meets the user's vault or one an earlier run left.
HOME = tempfile.mkdtemp(prefix="vesmar-bench-home-")
os.environ["HOME"] = HOME

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests/window"))
import window_driver  # noqa: E402
from window_driver import Failure, Window, xdotool  # noqa: E402

PASSWORD = "koperen lamp in de werkkamer"
COUNT = 2000
RUNS = 20
PAGES = 40
WORDS = ["kantoor", "archief"]


def vault_items():
    """The Chromium benchmarks' items, from their own module."""
    script = "import { vaultItems } from './bench/page/vault-items.mjs'; process.stdout.write(JSON.stringify(vaultItems()));"
    made = subprocess.run(["node", "--input-type=module", "-e", script], cwd=HERE.parent.parent, check=True,
                          capture_output=True, text=True)
    return json.loads(made.stdout)


def report(label, times):
    ordered = sorted(times)
    print(f"{label:36} median {statistics.median(times):7.1f} ms  (min {ordered[0]:.1f}, max {ordered[-1]:.1f}, "
          f"n {len(times)})  load {os.getloadavg()[0]:.1f}", flush=True)


def typed_queries():
    typed = []
    for word in WORDS:
        typed += [word[:i] for i in range(1, len(word) + 1)] + [word[:i] for i in range(len(word) - 1, 0, -1)]
    return typed


def clock(window, step, *arguments):
    return window.js(f"return window.__listClock.{step}(...{json.dumps(list(arguments))});")


def real_keys(window):
    """Each word typed into the search field and taken back, key by key, as a user does."""
    window.js("document.querySelector('#search').value = ''; window.__listClock.setQuery(''); "
              "window.__listClock.listenKeys(); return true;")
    xdotool(*window.click_args("#search"))
    window.until("document.activeElement === document.querySelector('#search')", "the focus in the search field")
    keys = 0
    for word in WORDS:
        xdotool("type", "--delay", "150", word)
        xdotool("key", "--delay", "150", *["BackSpace"] * len(word))
        keys += 2 * len(word)
        window.until(f"window.__keyTimes.length >= {keys}", "a time for every key")
    return window.js("return window.__keyTimes;")


def saves(window, items, runs):
    """RUNS saves in place and as many drawing the workspace anew, alternating, as save.mjs does."""
    figures = {"totals": [], "workspace": [], "script": [], "anew": [], "anew script": []}
    for run in range(2 * runs):
        anew = run % 2 == 1
        target = items[(run * 37) % COUNT]
        title = f"{target['title']} {run}"
        window.js(f"await window.__listClock.openEditor({json.dumps(target['id'])}, {json.dumps(target['title'])}, "
                  f"{json.dumps(title)}); return true;")
        window.until("document.querySelector('#entry-title')?.value === " + json.dumps(title), "the editor")
        # The toast of the save before must be gone, or the press would be taken as answered at once.
        window.until("!document.querySelector('#toast').classList.contains('visible')", "the last toast gone")
        done = window.js(f"return await window.__listClock.save({json.dumps(anew)});")
        if anew:
            figures["anew"].append(done["workspace"])
            figures["anew script"].append(done["script"])
        else:
            figures["totals"].append(done["total"])
            figures["workspace"].append(done["workspace"])
            figures["script"].append(done["script"])
        target["title"] = title
    return figures


def session(probe, testhost, save_runs):
    items = vault_items()
    window_driver.store_vault(testhost, PASSWORD, items)
    with tempfile.TemporaryDirectory() as work:
        window = Window(probe, work)
        try:
            window.unlock(PASSWORD)
            window.js((HERE / "list-clock.js").read_text() + " return true;")
            window.click('.sidebar [data-filter="all"]')
            clock(window, "queries", [" "])
            if window.js("return document.querySelector('#list-count').textContent;") != f"{COUNT} items":
                raise Failure("the whole list is not shown")
            clock(window, "queries", [""])
            typed = typed_queries()
            clock(window, "queries", typed[:4])
            keystrokes = clock(window, "queries", typed)[:RUNS]
            flat, grouped = [], []
            for _ in range(RUNS):
                shown, back = clock(window, "queries", [" ", ""])
                flat.append(shown)
                grouped.append(back)
            clock(window, "queries", [" "])
            paged = clock(window, "pages", PAGES)
            clock(window, "queries", [""])
            anew = clock(window, "drawnAnew", RUNS)
            updated = clock(window, "updated", RUNS)
            floor = clock(window, "floor", RUNS)
            keys = real_keys(window)
            clock(window, "queries", [""])
            saved = saves(window, items, save_runs)
            print(f"Vault of {COUNT} items in the real window, from the change to the task after the frame that shows it:")
            report("a digit changed (the frame alone)", floor)
            report("keystroke to updated list", keystrokes)
            report("key typed to updated list", keys)
            report("whole list drawn flat", flat)
            report("whole list drawn grouped", grouped)
            report("whole list paged through", paged)
            report("workspace drawn anew", anew)
            report("workspace updated after a change", updated)
            report("whole save", saved["totals"])
            report("the workspace after the replies", saved["workspace"])
            report("  its script, to the message shown", saved["script"])
            report("the same, the workspace drawn anew", saved["anew"])
            report("  its script, to the message shown", saved["anew script"])
        finally:
            window.close()


if __name__ == "__main__":
    try:
        session(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 10)
    except (Failure, subprocess.CalledProcessError) as failure:
        print(f"window_lists: {failure}", file=sys.stderr)
        sys.exit(1)
    finally:
        shutil.rmtree(HOME, ignore_errors=True)
