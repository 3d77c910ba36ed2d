"""Where a request waits in the real window: the release program under Xvfb unlocks a vault, opens an
item's editor a few times, types two keys in its title and closes it with Escape, while the page logs, on
one clock, every key and input event, a task queued at each keydown (when it runs, the page's main thread
was free again), every animation frame, and every request's send and reply. The log shows whether a reply
waits behind the page's own work, behind a frame, or behind nothing the page does (then the wait is the
host's or the engine's), and each request's round trip and the gaps between frames are summed up at the
end. Pass --log to print the whole log.

usage (after a release build):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_waits.py \\
      build/release [--items N] [--opens N] [--log]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# window_save gives the run a home of its own before the driver reads where the data lives.
from window_save import PASSWORD, WATCH_UNLOCK, store, title_typed  # noqa: E402

sys.path.insert(0, str(HERE.parents[1] / "tests/window"))
from window_driver import Window, xdotool  # noqa: E402
from outside import timed_unlocks  # noqa: E402

# Installed after the unlock, so that only the editor's steps are logged.
LOG = """window.__log = [];
  const log = (what) => window.__log.push([performance.now(), what]);
  for (const name of ['keydown', 'keyup', 'input']) {
    document.addEventListener(name, (event) => log(`${name} ${event.key ?? ''}`), true);
  }
  document.addEventListener('keydown', () => setTimeout(() => log('task after keydown'), 0), true);
  const frame = () => { log('frame'); if (window.__logging) requestAnimationFrame(frame); };
  window.__logging = true;
  requestAnimationFrame(frame);
  const handler = window.webkit.messageHandlers.vesmar;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = async (text) => {
    const command = /"command":"([^"]+)"/.exec(text)?.[1] ?? /"kind":"([^"]+)"/.exec(text)?.[1] ?? '?';
    log(`send ${command} ${text.length}`);
    const reply = await post(text);
    log(`reply ${command}`);
    return reply;
  };
  return true;"""


def option(argv, name, default):
    for arg in argv:
        if arg.startswith(f"--{name}="):
            return int(arg.split("=", 1)[1])
    return default


def summary(log):
    """Each command's round trips and the gaps between frames, from the log."""
    sent, trips, frames = {}, {}, []
    for at, what in log:
        kind, _, rest = what.partition(" ")
        command = rest.split(" ")[0]
        if kind == "send":
            sent.setdefault(command, []).append(at)
        elif kind == "reply" and sent.get(command):
            trips.setdefault(command, []).append(at - sent[command].pop(0))
        elif what == "frame":
            frames.append(at)
    for command, times in sorted(trips.items()):
        print(f"  {command:16} median {statistics.median(times):6.1f} ms  max {max(times):6.1f} ms  "
              f"({', '.join(f'{t:.0f}' for t in times)})")
    gaps = [b - a for a, b in zip(frames, frames[1:])]
    if gaps:
        gaps.sort()
        print(f"  frames: {len(frames)}, gap median {statistics.median(gaps):.1f} ms, "
              f"90th {gaps[int(len(gaps) * 0.9)]:.1f} ms, longest {gaps[-1]:.1f} ms")


def main(argv):
    build = Path(argv[0]) if argv and not argv[0].startswith("--") else Path("build/release")
    count = option(argv, "items", 200)
    opens = option(argv, "opens", 3)
    work = Path(tempfile.mkdtemp(prefix="vesmar-bench-waits-"))
    items_file = work / "items.json"
    subprocess.run(["node", str(HERE / "window-vault.mjs"), "plain", str(items_file)], check=True)
    items = json.loads(items_file.read_text())[:count]
    store(build / "app/vesmar-testhost", items)
    window = Window(build / "tests/window/vesmar_window_probe_driven", work)
    try:
        timed_unlocks(window, PASSWORD, WATCH_UNLOCK, 1, '[data-action="add"]')
        window.js(LOG)
        for run in range(opens):
            title_typed(window, items[(5 + run * 37) % len(items)], f" {run}")
            time.sleep(0.5)
            xdotool("key", "Escape")
            window.until("!document.querySelector('#modal').open", "the editor closed")
            time.sleep(0.5)
        log = window.js("window.__logging = false; return window.__log;")
    finally:
        window.close()
    if "--log" in argv:
        start = log[0][0] if log else 0
        for at, what in log:
            if what != "frame" or "--frames" in argv:
                print(f"{at - start:9.1f} {what}")
    load = os.getloadavg()
    print(f"{len(items)} items, {opens} editors opened; load {load[0]:.1f} {load[1]:.1f}")
    summary(log)


if __name__ == "__main__":
    main(sys.argv[1:])
