"""Inside the virtual display: the real window while one of its own file dialogs is open.

- The focus moving from the main window to our dialog starts no grace minute: the dialog stays open
  past the minute and the vault stays open, without a single "vesmar-desktop-blurred".
- Another X client in front while the dialog is still open does count: every housekeeping second blurs,
  and the minute after the first of them the vault locks.
- Closing the dialog then answers the import as cancelled.
The host's clocks run at twice the system's speed.
"""
import os
import subprocess
import sys
import time

from desktop_session import CLOCK_SPEED, CLOSE_WINDOW, GRACE_SECONDS, HERE, SESSION_OPEN, SETUP, Lines, Program, \
    fail, wait_for, xdotool

START_IMPORT = """
window.__import = window.__VESMAR_BRIDGE__.invoke('import_file', {kind: 'backup'})
  .then((reply) => JSON.stringify(reply), (error) => String(error));
return 'started';
"""


def dialog_of(program):
    """A visible window of the program other than its main window."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)],
                           capture_output=True, text=True).stdout.split()
    others = [window for window in found if window != program.window]
    return others[0] if others else ""


def events(program):
    return program.js("return window.__events;")


def main():
    other = Lines([sys.executable, os.path.join(HERE, "other_client.py")])
    other_window = other.next("window ")
    program = Program("--clock-speed", str(CLOCK_SPEED))
    program.js(SETUP)
    if program.js(START_IMPORT) != "started":
        fail("the import did not start")
    dialog = wait_for(lambda: dialog_of(program), "file dialog")
    xdotool("windowfocus", "--sync", dialog)

    # Longer than the grace minute on the host's clocks, with the focus in our own dialog.
    time.sleep(GRACE_SECONDS / CLOCK_SPEED * 1.2)
    if program.js(SESSION_OPEN) != "open" or events(program) != []:
        fail(f"the open dialog counted as leaving the program: {events(program)}")

    # Another program in front while the dialog is open.
    xdotool("windowfocus", "--sync", other_window)
    wait_for(lambda: "vesmar-desktop-blurred" in events(program), "blur while another client is in front")
    wait_for(lambda: "vesmar-backgrounded" in events(program), "lock at the end of the grace minute",
             limit=GRACE_SECONDS)
    if program.js(SESSION_OPEN) != "Je kluis is vergrendeld. Open hem opnieuw.":
        fail("the session still opens after the grace minute")

    subprocess.run([sys.executable, CLOSE_WINDOW, dialog], check=True)
    reply = program.js("return await window.__import;")
    if reply != '{"cancelled":true}':
        fail(f"the closed dialog answered {reply}")
    program.quit()
    other.proc.stdin.close()
    other.proc.wait(timeout=30)
    print("dialog window test: passed")


main()
