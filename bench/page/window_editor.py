"""Typing in the editor of the real window: a new login's editor is opened in the release program on the
current X display, and its title is typed key by key through xdotool while the draft writer keeps the
encrypted draft. The page's clock measures, for each key, from the key event to the task after the frame
that shows its character. With --backdrops the same is measured again with the dialog's backdrop drawn
without its blur, and with the blur moved from the backdrop onto the page behind it (`filter` on #app
while the dialog is open), to show what the blur costs in each form.

usage (after a release build):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_editor.py \
      build/release/tests/window/vesmar_window_probe_driven build/release/app/vesmar-testhost [--backdrops]
"""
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

# The key clock of list-clock.js: from each key's event to the task after the frame that follows its input.
LISTEN = (Path(__file__).resolve().parent / "list-clock.js").read_text() + " window.__listClock.listenKeys(); return true;"

FORMS = {
    "the backdrop unblurred": "dialog::backdrop { backdrop-filter: none !important; }",
    "the page behind blurred": "dialog::backdrop { backdrop-filter: none !important; } "
                               "body:has(> #modal:modal) > #app { filter: blur(5px); }",
}


def restyled(rules):
    return f"""const sheet = new CSSStyleSheet();
  sheet.replaceSync({rules!r});
  document.adoptedStyleSheets = [sheet];
  return true;"""


def typed(window, label):
    window.js("document.querySelector('#entry-title').value = ''; window.__keyTimes = []; return true;")
    xdotool(*window.click_args("#entry-title"))
    xdotool("type", "--delay", "60", TEXT)
    window.until(f"window.__keyTimes.length >= {len(TEXT)}", "a time for every key")
    times = window.js("return window.__keyTimes;")
    ordered = sorted(times)
    print(f"{label:28} median {statistics.median(times):7.1f} ms  95th pct {ordered[int(0.95 * len(ordered)) - 1]:7.1f} ms  "
          f"(min {ordered[0]:.1f}, max {ordered[-1]:.1f}, n {len(times)})", flush=True)


def session(probe, testhost, forms):
    with tempfile.TemporaryDirectory() as work:
        window_driver.store_vault(testhost, PASSWORD)
        window = Window(probe, work)
        window.unlock(PASSWORD)
        window.new_item("login")
        window.js(LISTEN)
        print(f"A new login's title typed key by key in the real window ({len(TEXT)} keys), load {os.getloadavg()[0]:.1f}:")
        typed(window, "key to painted character")
        if forms:
            for label, rules in FORMS.items():
                window.js(restyled(rules))
                typed(window, label)
            window.js("document.adoptedStyleSheets = []; return true;")
            typed(window, "the blurred backdrop again")
        window.close()


if __name__ == "__main__":
    arguments = [value for value in sys.argv[1:] if not value.startswith("--")]
    try:
        session(*arguments, "--backdrops" in sys.argv)
    finally:
        shutil.rmtree(HOME, ignore_errors=True)
