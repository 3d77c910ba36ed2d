"""Inside the virtual display (see driven_test.sh): the web view's own process is ended twice in a row
while the vault is open. Each time the window loads the page again at its unlock screen with a word
that it was restarted, the host has locked the vault, and the saved item is still there.

usage: crash_session.py PROBE TESTHOST WORK
"""
import os
import signal
from pathlib import Path

import window_driver
from window_driver import Failure, Window

PASSWORD = "koperen lamp in de werkkamer"
RESTARTED = "Het venster is opnieuw gestart. Je kluis is vergrendeld."


def web_processes(parent):
    """The web view's processes that PARENT started (WebKit names them itself)."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The name stands in parentheses and may hold spaces; the parent's pid is the second field after.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and name.startswith("WebKitWebProces"):
            found.append(int(entry.name))
    return found


def end_web_process(window):
    pids = web_processes(window.process.pid)
    if len(pids) != 1:
        raise Failure(f"expected one web process of the window, found {pids}")
    loads = window.loads
    os.kill(pids[0], signal.SIGKILL)
    window.wait_line(lambda line: window.loads > loads and line.startswith("probe: loaded "))


def session(arguments):
    probe, testhost, work = arguments
    window_driver.store_vault(testhost, PASSWORD)
    window = Window(probe, work)
    window.unlock(PASSWORD)
    window.new_item("note")
    window.type_into("#entry-title", "Blijft bewaard")
    window.click("#save-entry")
    window.until("!document.querySelector('#modal').open", "the saved note")

    for crash in (1, 2):
        session_id = [line for line in window.lines if line.startswith("probe: session ")][-1].split()[-1]
        end_web_process(window)
        window.until(f"document.querySelector('#toast.visible')?.textContent === {RESTARTED!r}",
                     f"the restart message after crash {crash}")
        window.until("document.querySelector('[data-action=\"show-password\"]')", f"the unlock screen after crash {crash}")
        if window.js("return location.hash;"):
            raise Failure("the page kept its restart mark in its address")
        answer = window.js(f"""try {{ await window.__VESMAR_BRIDGE__.invoke('read_draft', {{sessionId: {session_id!r}}});
            return 'open'; }} catch (error) {{ return String(error); }}""")
        if answer != "Je kluis is vergrendeld. Open hem opnieuw.":
            raise Failure(f"the session of the ended page is still open after crash {crash}: {answer}")
        window.unlock(PASSWORD)
        window.until("document.querySelector('.item-row')", f"the saved note after crash {crash}")

    window.close_cleanly()
    titles = [item["title"] for item in window_driver.read_vault(PASSWORD, work)]
    if titles != ["Blijft bewaard"]:
        raise Failure(f"the stored vault holds {titles}")
    print("window crash test: the page came back locked twice and the vault kept its item")


if __name__ == "__main__":
    window_driver.main(session)
