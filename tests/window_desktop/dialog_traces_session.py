"""Inside the virtual display: what one of the program's file dialogs leaves behind and which language
it speaks.

- The desktop's list of recent files (recently-used.xbel) gets no entry for the file chosen in the
  dialog, and an entry of another program that was there before stays.
- The dialog's title is in the interface language (English, then Dutch), whatever the system's
  language.
"""
import datetime
import os
import pathlib
import subprocess
import sys
import tempfile
import time

from desktop_session import CLOSE_WINDOW, Program, fail, wait_for, xdotool

HOME = pathlib.Path(os.environ["HOME"])
RECENT = HOME / ".local/share/recently-used.xbel"
DATA = HOME / ".local/share/nl.vesmar.desktop"
FOREIGN = "file:///srv/notes/foreign-list.txt"
CHOSEN = HOME / "chosen-backup.vesmar.json"
CAPTURE = pathlib.Path(__file__).resolve().parent.parent / "page-window" / "capture_window.py"

# GTK drops entries older than its maximum age (30 days by default): the entry is from today.
STAMP = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000000Z")
RECENT_LIST = f"""<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="{FOREIGN}" added="{STAMP}" modified="{STAMP}" visited="{STAMP}">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="Notes" exec="&apos;notes %u&apos;" modified="{STAMP}" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
"""

START_IMPORT = """
window.__import = window.__VESMAR_BRIDGE__.invoke('import_file', {kind: 'backup'})
  .then((reply) => JSON.stringify(reply), (error) => String(error));
return 'started';
"""

# One of the program's own marks on the recent list: a bookmark of the chosen file's name.
def names_chosen(text):
    return CHOSEN.name in text


def shown(window):
    """What the window shows, as PNG bytes."""
    with tempfile.TemporaryDirectory() as folder:
        picture = pathlib.Path(folder) / "window.png"
        subprocess.run([sys.executable, str(CAPTURE), window, str(picture)], check=True)
        return picture.read_bytes()


def still_open(program, dialog, limit):
    """False once `dialog` is no longer shown, or None after `limit` seconds with it still there."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if dialog_of(program) != dialog:
            return False
        time.sleep(0.1)
    return None


def dialog_of(program):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)],
                           capture_output=True, text=True).stdout.split()
    others = [window for window in found if window != program.window]
    return others[0] if others else ""


def main():
    RECENT.parent.mkdir(parents=True, exist_ok=True)
    RECENT.write_text(RECENT_LIST)
    DATA.mkdir(parents=True, exist_ok=True)
    (DATA / "interface-language.v1").write_text("en")
    CHOSEN.write_text("{}")

    program = Program()
    if program.js(START_IMPORT) != "started":
        fail("the import did not start")
    dialog = wait_for(lambda: dialog_of(program), "file dialog")
    title = xdotool("getwindowname", dialog)
    if title != "Open":
        fail(f"the English interface's open dialog is titled {title!r}")

    # The file typed into the dialog's location field, as a user would, once the field is drawn: keys
    # typed before that would search the file list instead.
    xdotool("windowfocus", "--sync", dialog)
    wait_for(lambda: xdotool("getwindowfocus") == dialog, "the focus in the dialog")
    before = shown(dialog)
    xdotool("key", "--clearmodifiers", "ctrl+l")
    wait_for(lambda: shown(dialog) != before, "the location field")
    xdotool("type", "--delay", "20", str(CHOSEN))
    # GTK's completion of the typed name may take the first Return for itself; the dialog closing is
    # the sign that one reached the dialog.
    for _ in range(5):
        xdotool("key", "Return")
        if still_open(program, dialog, limit=10) is False:
            break
    else:
        fail("the dialog did not take the typed file")
    reply = program.js("return await window.__import;")
    if "Dit bestand is geen Vesmar-back-up." not in reply:
        fail(f"the chosen file was not read: {reply}")

    # GTK writes the list back on its own time after any change; the program's end saves what is
    # pending. Either way the written list is what the dialog left.
    program.quit()
    text = RECENT.read_text()
    if names_chosen(text):
        fail("the chosen backup is in the desktop's recent files")
    if FOREIGN not in text:
        fail("another program's recent entry was lost")

    # The Dutch interface, on the same system, gets the Dutch title; closing the dialog cancels.
    (DATA / "interface-language.v1").write_text("nl")
    program = Program()
    if program.js(START_IMPORT) != "started":
        fail("the import did not start")
    dialog = wait_for(lambda: dialog_of(program), "file dialog")
    title = xdotool("getwindowname", dialog)
    if title != "Openen":
        fail(f"the Dutch interface's open dialog is titled {title!r}")
    subprocess.run([sys.executable, CLOSE_WINDOW, dialog], check=True)
    if program.js("return await window.__import;") != '{"cancelled":true}':
        fail("the closed dialog did not answer as cancelled")
    program.quit()
    print("dialog traces window test: passed")


main()
