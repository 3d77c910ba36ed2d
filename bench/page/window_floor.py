"""The window's steps against their floor, in the same run: the release program under Xvfb beside
vesmar_page_floor, the program's own shell, bridge and host serving a minimal page (bench/page/floor/)
that sends the same commands with arguments of the same shape for the same vault and ends each step
with one frame that repaints the whole window.

  - tiny: the round trip of save_draft, discard_draft and privacy_ready, from the page's send to its
    reply; the program's while a title is typed in the editor and during its saves, the floor's alone
    and while its own draft is being written.
  - save: an item saved from the editor ("Item opslaan" in the program; the floor's save sends
    save_draft, encrypt_entries, write_record, read_record, discard_draft, privacy_ready).
  - unlock: Return pressed in the password field to the workspace shown (the floor: Return to its
    frame after read_record, unlock_vault, read_draft, read_record, privacy_ready).

Each step is timed twice: by the page's own clock (to the task after the frame that shows it) and to
the pixels, from the moment the step is started from outside to the first screen picture of a box of
the window (the toast of the save, the workspace's add button, anywhere in the floor's window) that
differs from the picture before.

Vaults: 200 and 2,000 items, and 2,000 with 49 pictures near the size limit (window-vault.mjs).

usage (after a release build with the benchmarks):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_floor.py \\
      build/release [--runs N] [--only 200|2000|pictures]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# window_save gives the run a home of its own before the driver reads where the data lives.
import window_save  # noqa: E402
from window_save import PASSWORD, READ_REQUESTS, RECORD_REQUESTS, SAVE_ONCE, WATCH_UNLOCK, store, title_typed  # noqa: E402

sys.path.insert(0, str(HERE.parents[1] / "tests/window"))
import window_driver  # noqa: E402
from window_driver import Window, xdotool  # noqa: E402
from outside import box_of, finished, median, started, timed_unlocks, to_pixels  # noqa: E402

KINDS = {"200": ("plain", 200), "2000": ("plain", None), "pictures": ("pictures", None)}
TINY = ["save_draft", "discard_draft", "privacy_ready"]


def ratio(mine, least):
    """MINE over LEAST; a floor that rounds to no time at all has no ratio."""
    return mine / least if least else float("nan")


def trips(requests, command):
    return [ms for name, _, _, _, ms in requests if name == command and ms is not None]


def program_run(build, items, runs, work):
    figures = {"unlock_page": [], "unlock_pixels": [], "save_page": [], "save_pixels": [],
               **{f"{name}_typing": [] for name in TINY}, **{f"{name}_save": [] for name in TINY}}
    window = Window(build / "tests/window/vesmar_window_probe_driven", work)
    try:
        window.js(RECORD_REQUESTS)
        figures["unlock_pixels"], figures["unlock_page"] = timed_unlocks(window, PASSWORD, WATCH_UNLOCK, runs,
                                                                         '[data-action="add"]')
        toast_box = None
        for run in range(runs + 1):
            target = items[(run * 37) % len(items)]
            title_typed(window, target, f" {run}",
                        lambda: window.js("window.__requests = []; window.__made = []; return true;"))
            time.sleep(0.5)
            typed = window.js(READ_REQUESTS)
            window.until("!document.querySelector('#toast').classList.contains('visible')", "the last toast gone")
            if toast_box is None:
                window.js(SAVE_ONCE)
            else:
                request = []
                figures["save_pixels"].append(
                    to_pixels(window.window, toast_box, lambda: request.append(started(window, SAVE_ONCE))))
                figures["save_page"].append(finished(window, request[0]))
                for name in TINY:
                    figures[f"{name}_typing"] += trips(typed, name)
                    figures[f"{name}_save"] += trips(window.js(READ_REQUESTS), name)
            window.until("document.querySelector('#toast').classList.contains('visible')", "the toast")
            toast_box = toast_box or box_of(window, "#toast")
            window.until("!document.querySelector('#modal').open", "the editor closed")
            items = [{**item, "title": f"{item['title']} {run}"} if item["id"] == target["id"] else item
                     for item in items]
    finally:
        window.close()
    return figures


def floor_run(build, items, runs, work):
    figures = {"unlock_page": [], "unlock_pixels": [], "save_page": [], "save_pixels": [],
               **{f"{name}_alone": [] for name in TINY}, **{f"{name}_drafting": [] for name in TINY}}
    window = Window(build / "bench/vesmar_page_floor", work)
    try:
        window.until("window.__floor", "the floor page")
        sheet = {"x": 200, "y": 200, "width": 40, "height": 40}
        for run in range(runs + 1):
            window.js(f"window.__floor.arm(() => window.__floor.unlock({json.dumps(PASSWORD)})); return true;")
            ms = to_pixels(window.window, sheet, lambda: xdotool("key", "Return"))
            window.until("window.__floor.last() !== null", "the floor's unlock")
            if run:
                figures["unlock_pixels"].append(ms)
                figures["unlock_page"].append(window.js("return window.__floor.last();"))
        # A draft as the editor keeps one: the item in the form and the item it was made from.
        snapshot = {"draft": items[0], "originalId": items[0]["id"], "originalUpdatedAt": items[0]["updatedAt"],
                    "chosen": True}
        for run in range(runs + 1):
            draft = window.js(f"return await window.__floor.draft({json.dumps(snapshot)});")
            request = []
            body = f"return await window.__floor.save({json.dumps(draft)}, {json.dumps(snapshot)}, {json.dumps(f'floor {run}')});"
            ms = to_pixels(window.window, sheet, lambda: request.append(started(window, body)))
            page = finished(window, request[0])
            if run:
                figures["save_pixels"].append(ms)
                figures["save_page"].append(page)
        # The tiny requests with the program's texts: alone, and while a draft is written one state after
        # another as the editor's writer does.
        draft = window.js(f"return await window.__floor.draft({json.dumps(snapshot)});")
        args = {
            # Each above the last, as the editor's writer sends them: a repeated revision writes nothing.
            "save_draft": f"{{id: {json.dumps(draft)}, sessionId: window.__floor.held.opened.key, revision: (window.__revision = (window.__revision ?? 1) + 1), snapshot: {json.dumps(snapshot)}}}",
            "discard_draft": "{id: crypto.randomUUID()}",
            "privacy_ready": "{sessionId: window.__floor.held.opened.key, animate: false}",
        }
        for name in TINY:
            for _ in range(runs * 4):
                figures[f"{name}_alone"].append(
                    window.js(f"return await window.__floor.tiny({json.dumps(name)}, {args[name]});"))
        for name in TINY:
            other = "privacy_ready" if name == "save_draft" else "save_draft"
            for _ in range(runs * 4):
                figures[f"{name}_drafting"].append(window.js(f"""let writing = true; let revision = 10;
                    const writer = (async () => {{ while (writing) await window.__floor.tiny({json.dumps(other)}, {args[other]}); }})();
                    await new Promise((resolve) => setTimeout(resolve, 5));
                    const ms = await window.__floor.tiny({json.dumps(name)}, {args[name]});
                    writing = false; await writer; return ms;"""))
    finally:
        window.close()
    return figures


def measure(build, label, runs):
    kind, count = KINDS[label]
    work = Path(tempfile.mkdtemp(prefix="vesmar-bench-floor-"))
    try:
        items_file = work / "items.json"
        subprocess.run(["node", str(HERE / "window-vault.mjs"), kind, str(items_file)], check=True)
        items = json.loads(items_file.read_text())[:count]
        store(build / "app/vesmar-testhost", items)
        vault = window_driver.DATA
        kept = work / "vault-copy"
        shutil.copytree(vault, kept)
        program = program_run(build, items, runs, work)
        shutil.rmtree(vault)
        shutil.copytree(kept, vault)
        floor = floor_run(build, items, runs, work)
        load = os.getloadavg()
        print(f"{label}: {len(items)} items, {sum(1 for item in items if 'image' in item)} pictures; "
              f"load {load[0]:.1f} {load[1]:.1f}", flush=True)
        for step in ["unlock", "save"]:
            for clock in ["page", "pixels"]:
                mine, least = median(program[f"{step}_{clock}"]), median(floor[f"{step}_{clock}"])
                print(f"  {step:6} {clock:6} program {mine:7.1f} ms  floor {least:7.1f} ms  ratio {ratio(mine, least):5.2f}"
                      f"  (n {len(program[f'{step}_{clock}'])}/{len(floor[f'{step}_{clock}'])})", flush=True)
        for name in TINY:
            least = median(floor[f"{name}_alone"])
            drafting = median(floor[f"{name}_drafting"])
            for where in ["typing", "save"]:
                mine = median(program[f"{name}_{where}"])
                print(f"  {name:13} during {where:6} program {mine:6.1f} ms  floor {least:5.1f} ms alone, "
                      f"{drafting:5.1f} ms while drafting  ratio {ratio(mine, least):5.2f} / {ratio(mine, drafting):5.2f}"
                      f"  (n {len(program[f'{name}_{where}'])})", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    build = Path(arguments[0]).resolve()
    runs = int(arguments[arguments.index("--runs") + 1]) if "--runs" in arguments else 3
    labels = [arguments[arguments.index("--only") + 1]] if "--only" in arguments else list(KINDS)
    try:
        for label in labels:
            measure(build, label, runs)
    except window_driver.Failure as failure:
        sys.exit(f"window_floor: {failure}")
    finally:
        shutil.rmtree(window_save.HOME, ignore_errors=True)
