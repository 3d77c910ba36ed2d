"""Inside the virtual display (see driven_test.sh): a user changes the master password and prints the
new recovery key through the real print dialog, as a user choosing a printer would.

- A lock while the new key is on screen ends the change: after unlocking with the old password the
  change's screen is back with "Deze wijziging is verlopen. Begin opnieuw.", and the vault opens with
  the old password alone.
- The print dialog is a window of the program: the user stays in it past the minute after which
  leaving the window locks the vault, and meanwhile the page is neither covered nor locked and never
  hears of the window losing its focus. The print then holds the recovery sheet, the change is still
  pending, and the key's last group, typed right after the click into its field, commits it: the vault
  opens with the new password alone.

The driven probe names the PDF file in the dialog (a test seam); the user only presses Return in it.

usage: print_dialog_session.py PROBE TESTHOST WORK
"""
import os
import subprocess
import time
from pathlib import Path

import window_driver
from window_driver import Failure, Window, wait_for, xdotool, xdotool_script

OLD_PASSWORD = "koperen lamp in de werkkamer"
NEW_PASSWORD = "zeven zilveren lepels in de la"
EXPIRED = "Deze wijziging is verlopen. Begin opnieuw."
# Past the minute after which the window, once left, locks the vault (the page's timer and the host's).
STAY_SECONDS = 70

LOOKS = """const modal = document.querySelector('#modal');
    return {covered: document.documentElement.classList.contains('desktop-covered'),
            keyScreen: Boolean(document.querySelector('#recovery-key')) && modal.open,
            sheet: Boolean(document.querySelector('#print-sheet')), blurs: window.__blurs};"""


def own_windows(window):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.process.pid)],
                           capture_output=True, text=True).stdout.split()
    return [found_window for found_window in found if found_window != window.window]


def fill_password_change(window):
    """Fills the open "Hoofdwachtwoord veranderen" form, sends it and answers the new key."""
    window.type_into("#credentials-current", OLD_PASSWORD)
    window.type_into("#credentials-new", NEW_PASSWORD)
    window.type_into("#credentials-again", NEW_PASSWORD)
    return window.submit_for_key()


def opening_passwords(work):
    return [name for name, password in [("old", OLD_PASSWORD), ("new", NEW_PASSWORD)]
            if window_driver.opens_with(password, work)]


def lost_change(window, work):
    window.open_setting("change-password", "#credentials-current")
    fill_password_change(window)
    xdotool("key", "ctrl+shift+l")
    window.until("document.querySelector('[data-action=\"show-password\"]')", "the locked screen")
    window.unlock(OLD_PASSWORD)
    window.until(f"document.querySelector('#credentials-error')?.textContent === {EXPIRED!r}",
                 "the change's screen again with its message")
    title = window.js("return document.querySelector('#modal-title, #modal h2')?.textContent.trim();")
    if title != "Hoofdwachtwoord veranderen":
        raise Failure(f"the lost change came back as {title!r}")
    if opening_passwords(work) != ["old"]:
        raise Failure(f"after the lost change the vault opens with {opening_passwords(work)}")


def printed_through_dialog(window, pdf):
    """Presses "Afdrukken", stays in the print dialog, then prints from it; answers the dialog's time."""
    window.js("window.__blurs = 0; window.addEventListener('blur', () => { window.__blurs += 1; }); return 1;")
    start = len(window.lines)
    window.click("#recovery-print")
    dialog = wait_for(lambda: next(iter(own_windows(window)), None), "print dialog")
    # The focus moves to the dialog, as a window manager gives it.
    xdotool("windowfocus", "--sync", dialog)
    opened = time.monotonic()
    # Nothing may happen however long the user stays; each look waits for the page to answer.
    while time.monotonic() - opened < STAY_SECONDS:
        looks = window.js(LOOKS)
        if looks != {"covered": False, "keyScreen": True, "sheet": True, "blurs": 0}:
            raise Failure(f"{time.monotonic() - opened:.0f} s into the print dialog the page shows {looks}")
        time.sleep(1)
    # The printer, the file, is chosen already; Return prints. A key is pressed again only when the
    # dialog has stayed a while after it (a key pressed while it closes would reach the page).
    for attempt in range(5):
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "Return")
        try:
            wait_for(lambda: dialog not in own_windows(window), "end of the print dialog", tries=300)
            break
        except Failure:
            if attempt == 4:
                raise
    printed = window.wait_line(lambda line: line.startswith("probe: printed "), start)
    if printed != "probe: printed true":
        raise Failure(f"the print operation reported {printed!r}")
    # The window manager gives the focus back to the window. Without one, X first hands it to the
    # window under the pointer and then to the window named, which tells the window of a loss between
    # the two: the page may be covered a moment and is uncovered again once it has the focus.
    xdotool("windowfocus", "--sync", window.window)
    window.until("!document.documentElement.classList.contains('desktop-covered')", "the page uncovered")
    return time.monotonic() - opened


def session(arguments):
    probe, testhost, work = arguments
    pdf = Path(work) / "printed.pdf"
    os.environ["VESMAR_PROBE_PRINT_TO"] = str(pdf)
    os.environ["VESMAR_PROBE_PRINT_DIALOG"] = "1"
    window_driver.store_vault(testhost, OLD_PASSWORD)
    window = Window(probe, work)
    window.unlock(OLD_PASSWORD)
    lost_change(window, work)

    # Begun again from the screen that told of the lost change.
    key = fill_password_change(window)
    stayed = printed_through_dialog(window, pdf)
    window_driver.printed_sheet(pdf, key)
    looks = window.js(LOOKS)
    if not looks["keyScreen"] or not looks["sheet"]:
        raise Failure(f"after the print the page shows {looks}")

    # The last group typed at once after the click into its field, every key of it in the field.
    last = key.rsplit("-", 1)[1]
    xdotool_script([window.click_args("#recovery-confirm"), ["type", last]])
    window.until("document.querySelector('#recovery-done') && !document.querySelector('#recovery-done').disabled",
                 f"the confirmation taking {last!r}")
    window.click("#recovery-done")
    window.until("!document.querySelector('#modal').open && document.querySelector('[data-action=\"add\"]')",
                 "the workspace after the change")
    window.js("document.querySelector('[data-action=\"lock\"]')?.click();")
    window.close_cleanly()
    if opening_passwords(work) != ["new"]:
        raise Failure(f"after the change the vault opens with {opening_passwords(work)}")
    print(f"window print dialog test: {stayed:.0f} s in the print dialog, the change made; a lost change told")


if __name__ == "__main__":
    window_driver.main(session)
