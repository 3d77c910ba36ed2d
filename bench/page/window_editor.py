"""Typing in the editor of the real window, against a floor typed in the same window: a new login's
editor is opened in the release program on the current X display, and its title is typed key by key
through xdotool while the draft writer keeps the encrypted draft. The floor is the same text typed the
same way into a plain <input> that this script adds to the page outside the dialog, with the dialog
closed. The page's clock measures, for each key, from the key event to the task after the frame that
shows its character. Each round types into the floor and then into a freshly opened editor, so that
both see the same load; the ratio of the medians is printed for every round and for all rounds.

With --forms the editor is typed again in each round under a few style changes laid over the page
(the dialog drawn without any blur, and without its engraved line as well; the fields' inner shadow
drawn by the typed field itself), to show what each of them costs in the same run.

usage (after a release build):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_editor.py \
      build/release/tests/window/vesmar_window_probe_driven build/release/app/vesmar-testhost \
      [--rounds=N] [--size=WIDTHxHEIGHT] [--forms]
"""
import math
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

# The program keeps its data under HOME: the benchmark gives it a home of its own, so that it never
# meets the user's vault or one an earlier run left.
HOME = tempfile.mkdtemp(prefix="vesmar-bench-home-")
os.environ["HOME"] = HOME

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/window"))
import window_driver  # noqa: E402
from window_driver import Window, xdotool  # noqa: E402

PASSWORD = "koperen lamp in de werkkamer"
TEXT = "Kantoorrouter op de tweede verdieping"
FLOOR = "#bench-floor"

# The key clock of list-clock.js, and beside each key's time the part of it until the page's own input
# handlers have run: a listener on the window, registered last, hears the event after every handler of
# the page. A key event's time stamp is the display server's time of the key, set against the page's
# clock with an offset that may be a few milliseconds off in either direction, the same for every key
# of a run: the floor can come out near zero or below it, and a ratio of such times says little. The
# second clock starts on the page's own clock as the key's first handler runs and ends where the key
# clock ends, so that the ratio taken on it holds whatever the offset.
LISTEN = (Path(__file__).resolve().parent / "list-clock.js").read_text() + """ window.__listClock.listenKeys();
  window.__handled = [];
  window.__dispatched = [];
  let down = null;
  let dispatched = null;
  document.addEventListener('keydown', (event) => { down = event.timeStamp; dispatched = performance.now(); }, true);
  window.addEventListener('input', () => {
    window.__handled.push(performance.now() - down);
    const start = dispatched;
    requestAnimationFrame(() => setTimeout(() => window.__dispatched.push(performance.now() - start), 0));
  });
  return true;"""

# A plain field beside the page, not inside it: nothing of the workspace's styles reaches it, and it
# stays where it is whatever the workspace draws. Set through the style object, which the page's
# content security policy allows where a style attribute in markup would be refused.
ADD_FLOOR = f"""const field = document.createElement('input');
  field.id = {FLOOR[1:]!r};
  Object.assign(field.style, {{ position: 'fixed', left: '20px', bottom: '20px', width: '360px', zIndex: '9' }});
  document.body.append(field);
  return true;"""

# The forms hold in the page as it was and as it is now: wherever the blur or the line is drawn, it
# goes.
NO_BLUR = ("dialog::backdrop, .editor-footer { backdrop-filter: none !important; } "
           "#app { filter: none !important; }")
FORMS = {
    "editor, no blur at all": NO_BLUR,
    "editor, no blur, no line": NO_BLUR + " dialog { outline: none !important; } "
                                          "dialog::before, dialog::after { content: none !important; }",
    # The fields' inner shadow drawn by the typed field itself again, as it was before the strips.
    "editor, shadow on the field": ".input-shade { display: none !important; } "
                                   ".item-editor-open .field-frame > input { box-shadow: inset 0 2px 3px #66451e0c "
                                   "!important; }",
}


def restyled(rules):
    return f"""const sheet = new CSSStyleSheet();
  sheet.replaceSync({rules!r});
  document.adoptedStyleSheets = [sheet];
  return true;"""


def percentile(values, share):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def summary(times, cpu, handled, dispatched):
    return (f"median {statistics.median(times):7.1f} ms  95th pct {percentile(times, 0.95):7.1f} ms  "
            f"handlers {statistics.median(handled):5.1f} ms  from dispatch {statistics.median(dispatched):5.1f} ms  "
            f"cpu {statistics.mean(cpu):5.1f} ms a key  "
            f"(min {min(times):.1f}, max {max(times):.1f}, n {len(times)})")


# A slow form leaves frames behind that are still drawn after its last key has shown; they would be
# charged to the next form. Each form begins once the page draws three frames in a row at its pace.
SETTLED = """let last = await new Promise((done) => requestAnimationFrame(done));
  for (let quick = 0, tries = 0; quick < 3 && tries < 200; tries += 1) {
    const now = await new Promise((done) => requestAnimationFrame(done));
    quick = now - last < 50 ? quick + 1 : 0;
    last = now;
  }
  return true;"""


def processes(root):
    """ROOT and every process below it: the window's process and the web engine's helpers."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, ppid in parents.items() if ppid == parent and pid not in found]
        found.update(children)
        frontier.extend(children)
    return found


def cpu_ms(root):
    """The processor time, user and system, that ROOT and the processes below it have used so far."""
    ticks = 0
    for pid in processes(root):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def typed(window, field):
    """The times of TEXT typed into FIELD, which is emptied and clicked first, the processor time the
    program used for each key on average, and the times until the page's handlers had run."""
    window.js(f"document.querySelector({field!r}).value = ''; window.__keyTimes = []; return true;")
    xdotool(*window.click_args(field))
    window.until(f"document.activeElement === document.querySelector({field!r})", f"the focus in {field}")
    window.js(SETTLED)
    window.js("window.__keyTimes = []; window.__handled = []; window.__dispatched = []; return true;")
    before = cpu_ms(window.process.pid)
    xdotool("type", "--delay", "60", TEXT)
    window.until(f"window.__keyTimes.length >= {len(TEXT)} && window.__dispatched.length >= {len(TEXT)}",
                 "a time for every key")
    used = cpu_ms(window.process.pid) - before
    times, handled, dispatched = window.js("return [window.__keyTimes, window.__handled, window.__dispatched];")
    return times, used / len(TEXT), handled, dispatched


def ratio(measured, floor, label):
    """The medians of MEASURED against those of FLOOR, on the key clock and on the dispatch clock."""
    if label == "floor":
        return ""
    shares = []
    for clock in (0, 3):
        base = statistics.median(floor[clock])
        shares.append(f"{statistics.median(measured[clock]) / base:5.2f}x" if base > 0 else "  n/a")
    return f"  {shares[0]} the floor, {shares[1]} from dispatch"


def report(measured):
    floor = measured["floor"]
    for label, (times, cpu, handled, dispatched) in measured.items():
        print(f"  {label:28} {summary(times, cpu, handled, dispatched)}{ratio(measured[label], floor, label)}",
              flush=True)


def closed_dialog(window):
    xdotool("key", "Escape")
    window.until("!document.querySelector('#modal').open", "the dialog closed")


def session(probe, testhost, rounds, size, forms):
    with tempfile.TemporaryDirectory() as work:
        window_driver.store_vault(testhost, PASSWORD)
        window = Window(probe, work)
        if size:
            width, height = size.split("x")
            xdotool("windowsize", "--sync", window.window, width, height)
            window.until(f"innerWidth === {width} && innerHeight === {height}", f"a window of {size}")
        window.unlock(PASSWORD)
        window.js(LISTEN)
        window.js(ADD_FLOOR)
        viewport = window.js("return `${innerWidth}x${innerHeight}`;")
        print(f"A text typed key by key in the real window ({len(TEXT)} keys, {viewport}, {rounds} rounds):", flush=True)
        pooled = {label: ([], [], [], []) for label in ["floor", "editor", *(FORMS if forms else [])]}
        for round_number in range(1, rounds + 1):
            load = os.getloadavg()[0]
            measured = {"floor": typed(window, FLOOR)}
            window.new_item("login")
            measured["editor"] = typed(window, "#entry-title")
            if forms:
                for label, rules in FORMS.items():
                    window.js(restyled(rules))
                    measured[label] = typed(window, "#entry-title")
                window.js("document.adoptedStyleSheets = []; return true;")
            closed_dialog(window)
            print(f"round {round_number}, load {load:.1f}:", flush=True)
            report({label: (times, [cpu], handled, dispatched)
                    for label, (times, cpu, handled, dispatched) in measured.items()})
            for label, (times, cpu, handled, dispatched) in measured.items():
                pool = pooled[label]
                pool[0].extend(times)
                pool[1].append(cpu)
                pool[2].extend(handled)
                pool[3].extend(dispatched)
        print(f"all rounds, load {os.getloadavg()[0]:.1f} at the end:")
        report(pooled)
        window.close()


def option(name, default):
    for value in sys.argv[1:]:
        if value.startswith(f"--{name}="):
            return value.split("=", 1)[1]
    return default


if __name__ == "__main__":
    arguments = [value for value in sys.argv[1:] if not value.startswith("--")]
    try:
        session(*arguments, int(option("rounds", "3")), option("size", None), "--forms" in sys.argv)
    finally:
        shutil.rmtree(HOME, ignore_errors=True)
