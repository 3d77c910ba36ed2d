"""Inside the virtual display: the web view's tooltip goes with its element while the pointer rests.

A button with a tooltip stands under the pointer at rest until its tooltip is on screen; then the
page takes it away without any input, as deleting an item removes its delete button and locking
replaces the workspace: removed from the document, hidden, or covered by what the page draws over it.
Each time the tooltip's window is gone a moment later, the pointer not having moved; and a tooltip
whose element stays goes on showing.
"""
import subprocess
import time

from desktop_session import Program, fail, wait_for, xdotool

ANCHOR = """
const button = document.createElement('button');
button.id = 'tooltip-anchor';
button.title = 'Kluis vergrendelen';
button.textContent = 'Vergrendelen';
button.style.cssText = 'position: fixed; left: 100px; top: 100px; width: 200px; height: 100px; z-index: 2147483646';
document.body.append(button);
return 'placed';
"""
COVER = """
const cover = document.createElement('div');
cover.id = 'tooltip-cover';
cover.style.cssText = 'position: fixed; inset: 0; z-index: 2147483647; background: #efe3c8';
document.body.append(cover);
"""
TAKEN_AWAY = [
    ("removed", "document.querySelector('#tooltip-anchor').remove();"),
    ("hidden", "document.querySelector('#tooltip-anchor').hidden = true;"),
    ("covered", COVER),
]
CLEAN_UP = "document.querySelector('#tooltip-anchor')?.remove(); document.querySelector('#tooltip-cover')?.remove(); return 'clean';"


def tooltips(program):
    """The program's visible windows other than its main window: here, only a tooltip can be one."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)],
                           capture_output=True, text=True).stdout.split()
    return [window for window in found if window != program.window]


def rest_over_anchor(program):
    if program.js(ANCHOR) != "placed":
        fail("the button was not placed")
    # Into the button and still: the tooltip comes after the pointer has rested.
    xdotool("mousemove", "--window", program.window, "200", "150")
    xdotool("mousemove", "--window", program.window, "201", "150")
    wait_for(lambda: tooltips(program), "tooltip over the button")


def main():
    program = Program()
    # A tooltip whose element stays is not taken away by the looking again.
    rest_over_anchor(program)
    time.sleep(2)
    if not tooltips(program):
        fail("the tooltip of a button still under the pointer went away")
    program.js(CLEAN_UP)
    xdotool("mousemove", "--window", program.window, "5", "5")
    wait_for(lambda: not tooltips(program), "tooltip gone once the pointer left")

    for name, take_away in TAKEN_AWAY:
        rest_over_anchor(program)
        program.js(take_away + " return 'done';")
        wait_for(lambda: not tooltips(program), f"end of the tooltip of a button {name} under the pointer", limit=10)
        program.js(CLEAN_UP)
        xdotool("mousemove", "--window", program.window, "5", "5")
    program.quit()
    print("tooltip window test: passed")


main()
