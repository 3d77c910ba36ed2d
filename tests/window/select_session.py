"""Inside the virtual display: a list (`select`) of the page opens on a click of the real mouse and
shows its options, also when the click comes right behind keys that the page has still to take (the
click then waits in the shell and is handed on afterwards); a choice from the list reaches the page."""
import subprocess

from window_driver import Failure, Window, main, wait_for, xdotool


def viewable_windows():
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = set()
    for line in listing.splitlines():
        if line.strip().startswith("0x"):
            window = line.split()[0]
            state = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
            if "IsViewable" in state:
                found.add(window)
    return found


def session(arguments):
    probe, work = arguments[0], arguments[-1]
    window = Window(probe, work)
    window.until("document.querySelector('.setup-footer [data-action=\"language\"]')", "the setup screen")
    window.click('.setup-footer [data-action="language"]')
    window.until("document.querySelector('#interface-language')", "the language dialog")
    if window.js("return document.querySelector('#interface-language').value;") != "en":
        raise Failure("the list does not start at English")

    # A plain click, then a click right behind key presses; Down and Return, then Up and Return, choose
    # the other option each time (the list holds the keyboard while it is open).
    rounds = [([], "Down", "nl"), (["key", "shift", "shift", "shift"], "Up", "en")]
    for keys_before, move, expected in rounds:
        before = viewable_windows()
        # One xdotool call: the click follows the keys at once.
        xdotool(*keys_before, *window.click_args("#interface-language"))
        popup = wait_for(lambda: next(iter(viewable_windows() - before), None), "list of options on the click")
        xdotool("key", move, "Return")
        wait_for(lambda: popup not in viewable_windows(), "list closing after the choice")
        chosen = window.js("return document.querySelector('#interface-language').value;")
        if chosen != expected:
            raise Failure(f"the choice reached the page as {chosen!r}, not {expected!r}")
    window.close_cleanly()
    print("select window test: passed")


main(session)
