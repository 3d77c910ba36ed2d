"""Inside the virtual display (see driven_test.sh): a user types a new login's name, a 40-character
user name, a website and a note of three lines, and clicks "Item opslaan" straight after the last key,
ROUNDS times. Every item must be stored exactly as typed, read back from vault.json by the independent
implementation in tests/fixtures.

Each round goes in one of two orders:
- step by step: every click and every run of keys is its own xdotool call;
- typed on at once: the whole round is one run of input without a pause, so that each click follows
  the last key for the field before it and the first key for its own field follows the click at once
  (type, click, type), while the page is still busy with what came before. A key that overtakes its
  click lands at the end of the field before ("...@example-mail.orgh"), one that comes before the
  field has the focus is lost.
Run it with the machine loaded to see the second order at its hardest.

usage: typing_session.py PROBE TESTHOST ROUNDS WORK
"""
import window_driver
from window_driver import Failure, Window, xdotool, xdotool_script

PASSWORD = "koperen lamp in de werkkamer"
ORDERS = ["step by step", "typed on at once"]


def typed(round_number):
    # Shifted and unshifted keys alike, so that a lost modifier shows as well as a lost key.
    username = f"Typist.{round_number:02d}_QuickBrown+Fox@example-mail.org"[:40]
    assert len(username) == 40, username
    website = f"https://login.example-{round_number:02d}.nl/sign-in?next=/kluis&taal=nl"
    note = f"Regel een van ronde {round_number}\nTweede regel: A-Z & 0-9 (ok?)\nLaatste regel!"
    return {"title": f"Proef {round_number:02d}", "username": username, "url": website, "notes": note}


def note_keys(note):
    # xdotool types a line feed as a key that a text area ignores; a user presses Return.
    steps = []
    for index, line in enumerate(note.split("\n")):
        if index:
            steps.append(["key", "Return"])
        steps.append(["type", line])
    return steps


def session(arguments):
    probe, testhost, rounds, work = arguments
    window_driver.store_vault(testhost, PASSWORD)
    window = Window(probe, work)
    window.unlock(PASSWORD)
    for round_number in range(1, int(rounds) + 1):
        item = typed(round_number)
        order = ORDERS[round_number % len(ORDERS)]
        window.new_item("login", "#entry-username")
        window.js("document.querySelector('.editor-more').open = true;")
        # Every place is found before the first key, so that nothing waits between typing and saving
        # but the input itself.
        steps = [window.click_args("#entry-title"), ["type", item["title"]],
                 window.click_args("#entry-username"), ["type", item["username"]],
                 window.click_args("#entry-url"), ["type", item["url"]],
                 window.click_args("#entry-notes"), *note_keys(item["notes"]),
                 window.click_args("#save-entry")]
        if order == "step by step":
            for step in steps:
                xdotool(*step)
        else:
            xdotool_script(steps)
        window.until("!document.querySelector('#modal').open", f"the saved item of round {round_number} ({order})")
    window.js("document.querySelector('[data-action=\"lock\"]')?.click();")
    window.close_cleanly()

    stored = {item["title"]: item for item in window_driver.read_vault(PASSWORD, work)}
    wrong = []
    for round_number in range(1, int(rounds) + 1):
        item = typed(round_number)
        order = ORDERS[round_number % len(ORDERS)]
        found = stored.get(item["title"])
        if found is None:
            wrong.append(f"{item['title']} ({order}): not stored")
            continue
        for field in ["username", "url", "notes"]:
            if found.get(field) != item[field]:
                wrong.append(f"{item['title']} ({order}): {field} stored as {found.get(field)!r}, typed {item[field]!r}")
    if len(stored) != int(rounds):
        wrong.append(f"{len(stored)} items stored for {rounds} rounds: {sorted(stored)}")
    if wrong:
        raise Failure("typed text was not stored as typed:\n  " + "\n  ".join(wrong))
    print(f"window typing test: {rounds} items stored as typed, in both orders")


if __name__ == "__main__":
    window_driver.main(session)
