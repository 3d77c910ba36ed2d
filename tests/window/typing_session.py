"""Inside the virtual display (see typing_test.sh): a user types a new login's name, a 40-character
user name and a note of three lines, and clicks "Item opslaan" straight after the last key, ROUNDS
times. Every item must be stored exactly as typed, read back from vault.json by the independent
implementation in tests/fixtures.

usage: typing_session.py PROBE TESTHOST ROUNDS WORK
"""
import window_driver
from window_driver import Failure, Window, xdotool

PASSWORD = "koperen lamp in de werkkamer"


def typed(round_number):
    # Shifted and unshifted keys alike, so that a lost modifier shows as well as a lost key.
    username = f"Typist.{round_number:02d}_QuickBrown+Fox@example-mail.org"[:40]
    assert len(username) == 40, username
    note = f"Regel een van ronde {round_number}\nTweede regel: A-Z & 0-9 (ok?)\nLaatste regel!"
    return f"Proef {round_number:02d}", username, note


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
        title, username, note = typed(round_number)
        window.new_item("login", "#entry-username")
        window.js("document.querySelector('.editor-more').open = true;")
        # Every place is found before the first key, so that nothing waits between typing and saving
        # but the start of the next xdotool.
        steps = [window.click_args("#entry-title"), ["type", title],
                 window.click_args("#entry-username"), ["type", username],
                 window.click_args("#entry-notes"), *note_keys(note),
                 window.click_args("#save-entry")]
        for step in steps:
            xdotool(*step)
        window.until("!document.querySelector('#modal').open", f"the saved item of round {round_number}")
    window.js("document.querySelector('[data-action=\"lock\"]')?.click();")
    status = window.close()
    if status != 0:
        raise Failure(f"closing the window ended the program with status {status}")

    stored = {item["title"]: item for item in window_driver.read_vault(PASSWORD, work)}
    wrong = []
    for round_number in range(1, int(rounds) + 1):
        title, username, note = typed(round_number)
        item = stored.get(title)
        if item is None:
            wrong.append(f"{title}: not stored")
        elif (item.get("username"), item.get("notes")) != (username, note):
            wrong.append(f"{title}: stored {item.get('username')!r} / {item.get('notes')!r}")
    if len(stored) != int(rounds):
        wrong.append(f"{len(stored)} items stored for {rounds} rounds: {sorted(stored)}")
    if wrong:
        raise Failure("typed text was not stored as typed:\n  " + "\n  ".join(wrong))
    print(f"window typing test: {rounds} items stored as typed")


if __name__ == "__main__":
    window_driver.main(session)
