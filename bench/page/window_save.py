"""A save from the editor and an unlock, in the real window, each against the native work alone on the
same vault in the same run.

  - save: an item of a stored vault is opened in the editor, its title changed and "Item opslaan"
    pressed; the page's clock measures from the press to the task after the frame that shows the toast
    of the saved item. The floor is `bench_save` saving the same items (BM_Save/items_file).
  - unlock: the password typed and Return pressed; the page's clock measures from the key to the task
    after the frame that holds the workspace. The floor is the `unlock_vault` command alone on the same
    vault (bench_unlock's BM_UnlockVault/items_file).

Two vaults: the 2,000 items of the page benchmarks, and the same with 49 pictures near the size
limit (bench/page/window-vault.mjs makes both). Every request through the bridge during one save and
one unlock is listed with the size of its text and of its reply, and the requests of the saves again
with the median of each one's round trips over all the saves.

usage (after a release build with the benchmarks):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_save.py \\
      build/release [--runs N] [--only plain|pictures]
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

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/window"))
import window_driver  # noqa: E402
from window_driver import DATA, Window, xdotool  # noqa: E402

PASSWORD = "correct horse battery staple"  # bench/vault.h's, so that the floors open the same vault

# Every request the page sends and the size of its answer. A small request goes as a script message:
# the message handler that the bridge script posts through is wrapped (the bridge looks the method up
# on every call). A large one goes as the body of a fetch that the bridge took before any page script
# ran, and its reply comes as the reply of a message that names the body ("#" behind the token line):
# its text is noted where the bridge makes it (JSON.stringify), and its answer where the bridge reads
# it (JSON.parse), the replies of requests sent as messages apart. Bodies go one after another, so the
# first one unanswered is the one answered. A body's size is its request's alone, without the 65
# characters of the token line that a message's size counts.
RECORD_REQUESTS = """const handler = window.webkit.messageHandlers.vesmar;
  if (!handler.__wrapped) {
    const post = handler.postMessage.bind(handler);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const kinds = ['invoke', 'listen', 'unlisten'];
    JSON.stringify = function (value, ...rest) {
      const text = stringify.call(JSON, value, ...rest);
      if (rest.length === 0 && kinds.includes(value?.kind)) {
        const now = performance.now();
        window.__made.push([value.command ?? value.kind, text.length, null, Math.round(now - (window.__since ?? 0)), null, now]);
      }
      return text;
    };
    JSON.parse = function (text, ...rest) {
      if (typeof text === 'string' && (text.startsWith('{"ok":') || text.startsWith('{"error":'))) {
        const message = window.__replies.indexOf(text);
        if (message >= 0) window.__replies.splice(message, 1);
        const body = message >= 0 ? null : window.__made.find((entry) => entry[4] === null);
        if (body) {
          body[2] = text.length;
          body[4] = Math.round(performance.now() - body[5]);
        }
      }
      return parse.call(JSON, text, ...rest);
    };
    handler.postMessage = async (text) => {
      if (text[65] === '#') return post(text);
      const command = /"command":"([^"]+)"/.exec(text)?.[1] ?? /"kind":"([^"]+)"/.exec(text)?.[1];
      const made = window.__made.findIndex(([, length]) => length === text.length - 65);
      if (made >= 0) window.__made.splice(made, 1);
      const start = performance.now();
      const entry = [command, text.length, null, Math.round(start - (window.__since ?? 0)), null];
      window.__requests.push(entry);
      const reply = await post(text);
      entry[2] = typeof reply === 'string' ? reply.length : null;
      entry[4] = Math.round(performance.now() - start);
      window.__replies.push(reply);
      return reply;
    };
    handler.__wrapped = true;
  }
  window.__requests = [];
  window.__made = [];
  window.__replies = [];
  return true;"""

# The requests recorded since the last reset, in the order they were sent.
READ_REQUESTS = """return [...window.__requests, ...window.__made.map((entry) => entry.slice(0, 5))]
  .sort((a, b) => a[3] - b[3]);"""

WATCH_UNLOCK = """window.__unlockMs = null;
  const form = document.querySelector('#auth-form');
  let start = null;
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && start === null) window.__since = start = event.timeStamp;
  },
                            { capture: true, once: true });
  const seen = () => document.querySelector('[data-action="add"]');
  new MutationObserver((_, observer) => {
    if (!seen() || start === null) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.__unlockMs = performance.now() - start; }, 0));
  }).observe(document.querySelector('#app'), { childList: true, subtree: true });
  return Boolean(form);"""

SAVE_ONCE = """const toast = document.querySelector('#toast');
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.__requests = [];
  window.__made = [];
  const start = performance.now();
  window.__since = start;
  document.querySelector('#save-entry').click();
  await new Promise((resolve) => {
    const seen = () => toast.classList.contains('visible') && toast.textContent.startsWith('Opgeborgen');
    if (seen()) resolve();
    else new MutationObserver((_, observer) => seen() && (observer.disconnect(), resolve()))
      .observe(toast, { attributes: true, childList: true, subtree: true });
  });
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return performance.now() - start;"""


def open_editor(window, target):
    """The editor of TARGET opened through the search, its row and its edit button. Only the save is
    timed: the way to the editor is taken by the page's own clicks."""
    window.js(f"""const field = document.querySelector('#search'); field.value = {json.dumps(target['title'])};
        field.dispatchEvent(new Event('input', {{bubbles: true}})); return true;""")
    row = f'[data-item="{target["id"]}"]'
    window.until(f"document.querySelector({json.dumps(row)})", "the item in the list")
    window.js(f"document.querySelector({json.dumps(row)}).click(); return true;")
    window.until("document.querySelector('[data-action=\"edit\"]')", "the item's details")
    window.js("document.querySelector('[data-action=\"edit\"]').click(); return true;")
    window.until("document.querySelector('#entry-title')", "the editor")


def title_typed(window, target, suffix, before_typing=lambda: None):
    """The editor of TARGET opened, its title clicked and SUFFIX typed at its end, key by key."""
    open_editor(window, target)
    window.click("#entry-title")
    window.until("document.activeElement === document.querySelector('#entry-title')", "the focus in the title")
    before_typing()
    xdotool("key", "End")
    xdotool("type", "--delay", "40", suffix)
    window.until(f"document.querySelector('#entry-title').value.endsWith({json.dumps(suffix)})", "the typed title")


def store(testhost, items):
    """The items stored as a vault under PASSWORD, through the host's own commands."""
    if DATA.exists():
        shutil.rmtree(DATA)
    window_driver.store_vault(testhost, PASSWORD, items)


def floor(binary, items_file, name):
    """The median milliseconds of one benchmark of BINARY run on the items in ITEMS_FILE."""
    out = subprocess.run([binary, f"--benchmark_filter={name}", "--benchmark_format=json",
                          "--benchmark_out=/dev/null"],
                         env={**os.environ, "VESMAR_BENCH_ITEMS": str(items_file)}, check=True, capture_output=True,
                         text=True).stdout
    runs = json.loads(out)["benchmarks"]
    field = "save_ms" if "Save" in name else "real_time"
    return runs[0][field]


def listed(requests):
    return ", ".join(f"{command} {sent:,}/{'-' if answer is None else f'{answer:,}'} (at {at}, {ms} ms)"
                     for command, sent, answer, at, ms in requests)


def listed_medians(saves):
    """The requests of the last save, each with the median of its round trips over all the saves (the
    same command at the same place among its kind)."""
    trips = {}
    for requests in saves:
        seen = {}
        for command, _, _, _, ms in requests:
            seen[command] = seen.get(command, 0) + 1
            if ms is not None:
                trips.setdefault((command, seen[command]), []).append(ms)
    seen = {}
    shown = []
    for command, sent, answer, _, _ in saves[-1]:
        seen[command] = seen.get(command, 0) + 1
        ms = trips.get((command, seen[command]), [])
        trip = f"{median(ms):.0f} ms, {min(ms)}-{max(ms)}" if ms else "unanswered"
        shown.append(f"{command} {sent:,}/{'-' if answer is None else f'{answer:,}'} ({trip})")
    return ", ".join(shown)


def median(values):
    return statistics.median(values)


def answered(requests, command):
    """When the first request COMMAND of REQUESTS was answered, in ms on the clock of its list."""
    found = next((entry for entry in requests if entry[0] == command), None)
    return None if found is None or found[4] is None else found[3] + found[4]


def sent(requests, command):
    return next((entry[3] for entry in requests if entry[0] == command), None)


def measure(build, kind, runs):
    work = Path(tempfile.mkdtemp(prefix="vesmar-bench-save-"))
    try:
        items_file = work / f"{kind}.json"
        subprocess.run(["node", str(ROOT / "bench/page/window-vault.mjs"), kind, str(items_file)], check=True)
        items = json.loads(items_file.read_text())
        store(build / "app/vesmar-testhost", items)
        window = Window(build / "tests/window/vesmar_window_probe_driven", work)
        try:
            window.until("document.querySelector('[data-action=\"show-password\"], #master')", "the locked screen")
            if not window.js("return Boolean(document.querySelector('#master'));"):
                window.click('[data-action="show-password"]')
            window.until("document.querySelector('#master')", "the password form")
            window.js(RECORD_REQUESTS)
            window.type_into("#master", PASSWORD)
            window.js(WATCH_UNLOCK)
            xdotool("key", "Return")
            window.until("window.__unlockMs !== null", "the workspace")
            unlock_ms = window.js("return window.__unlockMs;")
            unlock_requests = window.js(READ_REQUESTS)
            window.until("!document.querySelector('.unlock-curtain')", "the workspace uncovered")
            saves = []
            save_requests = []
            after_replies = []
            for run in range(runs):
                target = items[(run * 37) % len(items)]
                open_editor(window, target)
                title = f"{target['title']} {run}"
                window.js(f"""const field = document.querySelector('#entry-title'); field.value = {json.dumps(title)};
                    field.dispatchEvent(new Event('input', {{bubbles: true}})); return true;""")
                window.until("!document.querySelector('#toast').classList.contains('visible')", "the last toast gone")
                saves.append(window.js(SAVE_ONCE))
                save_requests.append(window.js(READ_REQUESTS))
                # The page's own part of the save: from the record written to the frame of the toast.
                written = answered(save_requests[-1], "write_record")
                if written is not None:
                    after_replies.append(saves[-1] - written)
                window.until("!document.querySelector('#modal').open", "the editor closed")
                items = [{**item, "title": title} if item["id"] == target["id"] else item for item in items]
        finally:
            window.close()
        items_file.write_text(json.dumps(items))
        save_floor = floor(build / "bench/bench_save", items_file, "BM_Save/items_file")
        unlock_floor = floor(build / "bench/bench_unlock", items_file, "BM_UnlockVault/items_file")
        load = os.getloadavg()[0]
        print(f"{kind}: {len(items)} items, {sum(1 for item in items if 'image' in item)} pictures, "
              f"{items_file.stat().st_size:,} bytes of items; load {load:.1f}")
        print(f"  save   window median {median(saves):8.1f} ms (min {min(saves):.1f}, max {max(saves):.1f}, n {len(saves)})"
              f"  bench_save {save_floor:7.1f} ms  ratio {median(saves) / save_floor:5.2f}")
        print(f"  unlock window        {unlock_ms:8.1f} ms"
              f"  unlock_vault {unlock_floor:7.1f} ms  ratio {unlock_ms / unlock_floor:5.2f}")
        # The page's own parts, which the machine's load moves less than the totals: the work after the
        # native answer, to the first request that follows it and to the frame.
        opened = answered(unlock_requests, "unlock_vault")
        draft = sent(unlock_requests, "read_draft")
        if after_replies:
            print(f"  the save's page part, from the record written to the frame: median {median(after_replies):6.1f} ms")
        if opened is not None and draft is not None:
            print(f"  the unlock's page part, from unlock_vault's answer: {draft - opened} ms to read_draft, "
                  f"{unlock_ms - opened:.0f} ms to the frame")
        print(f"  requests of the last save (sent/answer characters; sent at ms after the press, round trip): "
              f"{listed(save_requests[-1])}")
        print(f"  requests of the saves (median round trip, min-max, n {len(save_requests)}): {listed_medians(save_requests)}")
        print(f"  requests of the unlock: {listed(unlock_requests)}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    build = Path(arguments[0]).resolve()
    runs = int(arguments[arguments.index("--runs") + 1]) if "--runs" in arguments else 5
    kinds = [arguments[arguments.index("--only") + 1]] if "--only" in arguments else ["plain", "pictures"]
    try:
        for kind in kinds:
            measure(build, kind, runs)
    except window_driver.Failure as failure:
        sys.exit(f"window_save: {failure}")
    finally:
        shutil.rmtree(HOME, ignore_errors=True)
