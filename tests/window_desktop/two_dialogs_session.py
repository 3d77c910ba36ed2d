"""Inside the virtual display: two of the program's own dialogs open at once, a file dialog and the
print dialog, closed in both orders.

- The print dialog closes first: the focus back in the window and then in the file dialog that is
  still open is no leaving of the program; the user stays in it past the grace minute and the vault
  stays open, without a single "vesmar-desktop-blurred".
- The file dialog closes first: the import answers as cancelled, and the user stays in the print
  dialog past the grace minute with the vault open.
The host's clocks run at twice the system's speed.
"""
import subprocess
import sys
import time

from desktop_session import CLOCK_SPEED, CLOSE_WINDOW, GRACE_SECONDS, SESSION_OPEN, SETUP, Program, fail, \
    wait_for, xdotool

START_IMPORT = """
window.__import = window.__VESMAR_BRIDGE__.invoke('import_file', {kind: 'backup'})
  .then((reply) => JSON.stringify(reply), (error) => String(error));
return 'started';
"""
START_PRINT = """
window.__print = window.__VESMAR_BRIDGE__.invoke('print_page', {})
  .then(() => 'printed', (error) => String(error));
return 'started';
"""
LEAVING = ["vesmar-desktop-blurred", "vesmar-backgrounded"]


def own_dialogs(program):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)],
                           capture_output=True, text=True).stdout.split()
    return {window for window in found if window != program.window}


def open_dialog(program, start, what):
    """Starts a dialog with the script START and gives it the focus; answers its window."""
    before = own_dialogs(program)
    if program.js(start) != "started":
        fail(f"the {what} did not start")
    dialog = wait_for(lambda: next(iter(own_dialogs(program) - before), None), what)
    xdotool("windowfocus", "--sync", dialog)
    return dialog


def close_dialog(program, dialog, what):
    subprocess.run([sys.executable, CLOSE_WINDOW, dialog], check=True)
    wait_for(lambda: dialog not in own_dialogs(program), f"end of the {what}")


def leaving_events(program):
    return [event for event in program.js("return window.__events;") if event in LEAVING]


def stay_in(program, dialog, what):
    """The focus back in the main window, as a window manager gives it when a dialog above it closes,
    then in the dialog still open; the user stays there past the grace minute."""
    xdotool("windowfocus", "--sync", program.window)
    xdotool("windowfocus", "--sync", dialog)
    time.sleep(GRACE_SECONDS / CLOCK_SPEED * 1.2)
    if program.js(SESSION_OPEN) != "open" or leaving_events(program) != []:
        fail(f"staying in the {what} counted as leaving the program: {leaving_events(program)}")


STARTS = {"file dialog": START_IMPORT, "print dialog": START_PRINT}


def close(program, dialog, what):
    close_dialog(program, dialog, what)
    if what == "file dialog":
        reply = program.js("return await window.__import;")
        if reply != '{"cancelled":true}':
            fail(f"the closed file dialog answered {reply}")


def one_closes_first(first, second):
    """FIRST opens, then SECOND over it; SECOND closes first and the user stays in FIRST."""
    program = Program("--clock-speed", str(CLOCK_SPEED))
    program.js(SETUP)
    remaining = open_dialog(program, STARTS[first], first)
    closing = open_dialog(program, STARTS[second], second)
    close(program, closing, second)
    stay_in(program, remaining, first)
    close(program, remaining, first)
    program.quit()


def main():
    one_closes_first("file dialog", "print dialog")
    one_closes_first("print dialog", "file dialog")
    print("two dialogs window test: passed")


main()
