"""How long the program takes from its start to a painted first screen: the release program is started
on the current X display with an empty home folder, and the window is watched from this process (no
helper started per look): the time until the window titled Vesmar is mapped, until it shows a drawn
page (an empty web view is one colour, a page's text and controls are many), which is at first the
page's loading line, and until it shows the application's first screen, whose gradients and picture
give thousands of colours where the loading line gives about 130. Each run starts afresh.

The yardstick, a bare WebKitGTK window painting a static page in the program's typeface
(bench/start_yardstick.c), is started in turn with the program, so that both meet the same load; the
program's first application screen is told as a multiple of the yardstick's painted page.

usage (after a release build):
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- /usr/bin/python3 bench/page/window_start.py build/release/app/vesmar build/release/bench/start_yardstick [RUNS]
"""
import os
import statistics
import sys
import tempfile

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from outside import watched_start  # noqa: E402

# The loading line gives about 130 colours; the first screen of the application, thousands.
SCREEN_COLOURS = 1000


def one_run(program, display, screen_colours=SCREEN_COLOURS):
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": os.environ["DISPLAY"]}
        for name in ("XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return watched_start([program], env, "^Vesmar$", display, screen_colours)


def print_figures(heading, names, results):
    print(heading)
    for index, name in enumerate(names):
        values = [r[index] for r in results]
        print(f"  {name:22} {statistics.median(values):.3f}  ({min(values):.3f}, {max(values):.3f})")


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    program, yardstick = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    display = Gdk.Display.get_default()
    if display is None:
        raise SystemExit("no display")
    results, floors = [], []
    for _ in range(runs):
        results.append(one_run(program, display))
        # The yardstick's page has one screen only: it is done once that screen is drawn at all.
        floors.append(one_run(yardstick, display, screen_colours=0))
    print_figures(f"The program started {runs} times, seconds from the start (median, min, max):",
                  ("window shown", "first screen painted", "app screen painted"), results)
    print_figures(f"The yardstick started {runs} times in turn with it:", ("window shown", "page painted"),
                  [(shown, first) for shown, first, _ in floors])
    ratios = [result[2] / floor[1] for result, floor in zip(results, floors)]
    print(f"  app screen / yardstick page: {statistics.median(ratios):.2f}x median of the pairs"
          f" ({min(ratios):.2f}x, {max(ratios):.2f}x)")
    print(f"  load average at the end: {os.getloadavg()[0]:.1f}")


main()
