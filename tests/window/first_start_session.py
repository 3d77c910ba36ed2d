"""Inside the virtual display (see driven_test.sh), with a home folder that has never seen the program:
a user makes a vault, adds a login with a website (the page asks for its icon, which the host caches)
and keeps an item open in the editor (its draft is written). At every step, and after the window has
closed, every folder in the data folder, the data folder itself and the web view's own folders
included, is open to the user alone (0700) and every file there is the user's alone (0600): nothing
was ever readable by others in between, however briefly.

usage: first_start_session.py PROBE WORK
"""
import os
import stat

import window_driver
from window_driver import DATA, Failure, Window, wait_for, xdotool

PASSWORD = "eerste start op een nieuwe computer"
WEBSITE = "https://mijn.voorbeeldbank.nl/inloggen"


def open_to_others():
    """Every entry of the data folder, the folder itself included, whose permissions are not the
    user's alone, with its mode."""
    if not DATA.is_dir():
        raise Failure(f"the program made no data folder at {DATA}")
    wrong = []
    for folder, folders, files in os.walk(DATA):
        for name in [None, *files]:
            path = os.path.join(folder, name) if name else folder
            info = os.lstat(path)
            expected = 0o700 if stat.S_ISDIR(info.st_mode) else 0o600
            if stat.S_IMODE(info.st_mode) != expected:
                wrong.append(f"{os.path.relpath(path, DATA.parent)} {stat.S_IMODE(info.st_mode):04o}")
    return wrong


def expect_private(when, folders=()):
    wrong = open_to_others()
    if wrong:
        raise Failure(f"{when}, open to others in the data folder: {wrong}")
    missing = [folder for folder in folders if not (DATA / folder).is_dir()]
    if missing:
        raise Failure(f"{when}, the data folder has no {missing}: {sorted(os.listdir(DATA))}")


def wait_for_file(condition, what):
    try:
        wait_for(condition, what)
    except Failure:
        raise Failure(f"no {what}; the data folder holds {sorted(str(p.relative_to(DATA)) for p in DATA.rglob('*'))}")


def session(arguments):
    probe, work = arguments[0], arguments[-1]
    if DATA.exists():
        raise Failure("the home folder is not new")
    window = Window(probe, work)
    window.until("document.querySelector('[data-action=\"setup-create\"]:not([disabled])')", "the welcome screen")
    expect_private("as the page shows", ["webview"])

    window.click('[data-action="setup-create"]')
    window.until("document.querySelector('#confirm-master')", "the form for a new vault")
    window.type_into("#master", PASSWORD)
    window.type_into("#confirm-master", PASSWORD)
    xdotool("key", "Return")
    window.until("document.querySelector('[data-action=\"add\"]')", "the workspace of the new vault")
    wait_for_file(lambda: (DATA / "vault.json").is_file(), "vault.json")
    expect_private("with a new vault")
    # The recovery key is offered a moment after; not now.
    window.until("document.querySelector('#modal').open", "the offer of a recovery key")
    window.js("document.querySelector('#modal [data-action=\"close-modal\"]').click();")
    window.until("!document.querySelector('#modal').open", "the offer closed")

    window.new_item("login", "#entry-username")
    window.type_into("#entry-title", "Voorbeeldbank")
    window.type_into("#entry-url", WEBSITE)
    wait_for_file(lambda: any(DATA.glob("draft-*.json")), "draft of the item being edited")
    expect_private("while an item is being edited")
    window.click("#save-entry")
    window.until("!document.querySelector('#modal').open", "the saved item")
    # The page asks for the website's icon; there is no network here, and the host caches that.
    wait_for_file(lambda: (DATA / "service-icons").is_dir() and any((DATA / "service-icons").iterdir()),
             "icon cache entry")
    expect_private("after the icon was asked for", ["service-icons"])

    window.js("document.querySelector('[data-action=\"lock\"]')?.click();")
    window.close_cleanly()
    expect_private("after the program ended", ["webview", "service-icons"])
    entries = sum(1 for _ in DATA.rglob("*"))
    print(f"window first start test: {entries} folders and files in the data folder, all the user's alone")


if __name__ == "__main__":
    window_driver.main(session)
