"""A window's steps watched from outside its process, the same way for any program: its X window found
by name, a box of its pixels on the virtual display until they change, a file in its folder until it
has been replaced, and its process group ended. The page benchmarks add, for the program's own window,
requests to its page through the driven probe that go on while a step is watched.
"""
import ctypes
import ctypes.util
import json
import os
import select
import signal
import statistics
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/window"))
import window_driver  # noqa: E402
from page_painted import painted  # noqa: E402
from screen import pixels, window_origin  # noqa: E402

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11  # noqa: E402


def median(values):
    return statistics.median(values) if values else float("nan")


def window_named(display, pattern):
    """The visible X window whose name matches PATTERN (a regular expression), or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], capture_output=True, text=True)
    ids = found.stdout.split()
    return GdkX11.X11Window.foreign_new_for_display(display, int(ids[-1])) if ids else None


def end_group(group):
    """A program's helper processes outlive it by a moment and may still write into its home folder:
    the folder goes only once the whole process group has ended."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.01)
    os.killpg(group, signal.SIGKILL)


def watched_start(argv, env, pattern, display, screen_colours):
    """Seconds from starting ARGV until its window (named as PATTERN matches) is mapped, until it shows
    a drawn picture at all, and until it shows more than SCREEN_COLOURS colours. The program is ended
    once it has."""
    start = time.monotonic()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        window = None
        shown = None
        first = None
        while time.monotonic() - start < 60:
            if window is None:
                window = window_named(display, pattern)
                if window is not None:
                    shown = time.monotonic() - start
            elif first is None:
                if painted(window):
                    first = time.monotonic() - start
            elif painted(window, screen_colours):
                return shown, first, time.monotonic() - start
            if child.poll() is not None:
                raise SystemExit("the program ended before its window was drawn: "
                                 + child.stderr.read().decode(errors="replace")[-800:])
        raise SystemExit("the window never showed its picture")
    finally:
        child.terminate()
        child.wait()
        end_group(child.pid)


def box_of(window, selector):
    """The middle half of the element SELECTOR of the program's page, in the window's coordinates."""
    return window.js(f"""const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
        return {{x: r.x + r.width / 4, y: r.y + r.height / 4, width: Math.max(2, r.width / 2), height: Math.max(2, r.height / 2)}};""")


def started(window, body):
    """Sends BODY to the page without waiting; answers the request's number for finished()."""
    request = window.next_id
    window.next_id += 1
    window.process.stdin.write(f"{request} {' '.join(body.split())}\n")
    window.process.stdin.flush()
    return request


def finished(window, request):
    prefix = f"probe: answer {request} "
    return json.loads(window.wait_line(lambda text: text.startswith(prefix))[len(prefix):])


def to_pixels(window_id, box, start_step, timeout=30.0):
    """Milliseconds from START_STEP() to the first picture of BOX (in the window WINDOW_ID) that differs
    from the one before."""
    origin = window_origin(window_id)
    before = pixels(origin, box)
    start = time.monotonic()
    start_step()
    while time.monotonic() - start < timeout:
        if pixels(origin, box) != before:
            return (time.monotonic() - start) * 1e3
    raise window_driver.Failure(f"the pixels of {box} never changed")


_IN_CLOSE_WRITE = 0x00000008
_IN_MOVED_TO = 0x00000080
_IN_NONBLOCK = 0o4000
_IN_CLOEXEC = 0o2000000
_EVENT = struct.Struct("iIII")


class Replacements:
    """The files written or moved into one folder, as the kernel reports them (inotify): a file is
    replaced when its name is moved into the folder (a new file renamed over it) or when a writer
    closes it (written in place)."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(_IN_NONBLOCK | _IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), _IN_CLOSE_WRITE | _IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")

    def events(self, timeout):
        """The names reported within TIMEOUT seconds, each with how it came ("moved" or "written")."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        found = []
        offset = 0
        while offset < len(data):
            _, mask, _, length = _EVENT.unpack_from(data, offset)
            name = data[offset + _EVENT.size:offset + _EVENT.size + length].rstrip(b"\0").decode()
            found.append((name, "moved" if mask & _IN_MOVED_TO else "written"))
            offset += _EVENT.size + length
        return found

    def drain(self):
        while self.events(0):
            pass

    def to_replaced(self, name, start_step, timeout=60.0):
        """Milliseconds from START_STEP() to NAME replaced in the folder, and every event seen on the way."""
        self.drain()
        seen = []
        start = time.monotonic()
        start_step()
        while time.monotonic() - start < timeout:
            events = self.events(timeout - (time.monotonic() - start))
            at = time.monotonic()
            seen += events
            if any(event == name for event, _ in events):
                return (at - start) * 1e3, seen
        raise window_driver.Failure(f"{name} was never replaced; seen {seen}")

    def close(self):
        os.close(self.fd)


def timed_unlocks(window, password, watch, runs, selector):
    """The program's window unlocked RUNS + 1 times with PASSWORD typed and Return, locked again between:
    answers the milliseconds from Return to the first change of the pixels of SELECTOR's box, and by the
    page's clock that WATCH (a page script) starts, for every unlock after the first, which finds the box."""
    to_screen, by_page = [], []
    box = None
    for run in range(runs + 1):
        window.until("document.querySelector('[data-action=\"show-password\"], #master')", "the locked screen")
        if not window.js("return Boolean(document.querySelector('#master'));"):
            window.click('[data-action="show-password"]')
        window.until("document.querySelector('#master')", "the password form")
        window.type_into("#master", password)
        window.js(watch)
        if box is None:
            window_driver.xdotool("key", "Return")
        else:
            to_screen.append(to_pixels(window.window, box, lambda: window_driver.xdotool("key", "Return")))
        window.until("window.__unlockMs !== null", "the workspace")
        if box is not None:
            by_page.append(window.js("return window.__unlockMs;"))
        window.until("!document.querySelector('.unlock-curtain')", "the workspace uncovered")
        # The screen keeps moving for most of a second after an unlock.
        time.sleep(1)
        box = box_of(window, selector)
        if run < runs:
            window.click('[data-action="lock"]')
    return to_screen, by_page
