"""The real window on a virtual display, driven as a user would: the mouse and keyboard through
xdotool, the page read (never changed) through the driven probe's requests.

Used by the session scripts of tests/window; each runs inside xvfb-run and dbus-run-session with an
empty home folder.
"""
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "page-window"))
import store_vault as stored_vault  # noqa: E402
DATA = Path(os.environ["HOME"]) / ".local/share/nl.vesmar.desktop"
RECOVERY_KEY = re.compile(r"^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){8}$")
# Texts of the key screen and the workspace that a print of the recovery sheet alone must not hold.
NOT_ON_THE_SHEET = ["Bewaar deze sleutel", "Ik heb hem bewaard", "Om te laten zien", "Afdrukken", "Instellingen",
                    "Hoofdwachtwoord veranderen", "Bank van de Stad"]


class Failure(Exception):
    pass


def store_vault(testhost, password, items=None):
    """A stored vault, empty or holding ITEMS, written through the host's own commands."""
    DATA.mkdir(parents=True, exist_ok=True)
    (DATA / "interface-language.v1").write_text("nl")
    try:
        stored_vault.store_vault(testhost, DATA, password, items)
    except stored_vault.Refused as refused:
        raise Failure(str(refused)) from refused


def read_vault(password, work):
    """The stored items, opened by the independent implementation in tests/fixtures."""
    envelope = Path(work) / "envelope.json"
    envelope.write_text(json.dumps(json.loads((DATA / "vault.json").read_text())["envelope"]))
    opened = subprocess.run(
        [sys.executable, str(HERE.parent / "fixtures/make_fixtures.py"), "open", str(envelope), "--password", "-"],
        input=password + "\n", capture_output=True, text=True)
    if opened.returncode != 0:
        raise Failure(f"the stored vault does not open: {opened.stderr}")
    return json.loads(opened.stdout)


def opens_with(password, work):
    """Whether the stored vault opens with PASSWORD, by the independent implementation."""
    try:
        read_vault(password, work)
        return True
    except Failure:
        return False


def printed_sheet(pdf, key):
    """The text of the printed PDF, which must be the recovery sheet for KEY alone: its title, date and
    heading, the key in its three rows in order, each on a line of its own, and nothing of the key
    screen or the page behind it."""
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], check=True, capture_output=True, text=True).stdout
    rows = [key[0:14], key[15:29], key[30:]]
    missing = [part for part in ["VESMAR — HERSTELSLEUTEL", "Gemaakt op", "Waar is dit voor?", *rows] if part not in text]
    extra = [part for part in NOT_ON_THE_SHEET if part in text]
    if missing or extra:
        raise Failure(f"the printed sheet lacks {missing} and holds {extra}:\n{text}")
    lines = [line.strip() for line in text.splitlines() if line.strip() in rows]
    if lines != rows:
        raise Failure(f"the key's rows print as {lines}, not {rows}")
    return text


def wait_for(condition, what, tries=600):
    """Asks CONDITION (outside the page: windows, files) until it answers something true, and answers that."""
    for _ in range(tries):
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"no {what}")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


def xdotool_script(steps):
    """Runs STEPS (argument lists as for `xdotool`) in one xdotool process, one after another without
    a pause: no process start lies between the last key for one field, the click on the next and the
    first key after it, as when a user types on at once."""
    lines = []
    for step in steps:
        command, *rest = map(str, step)
        if command == "type":
            # A script line is split at blanks; each word is typed with the blank it stood beside as a key.
            words = " ".join(rest).split(" ")
            for index, word in enumerate(words):
                if index:
                    lines.append("key space")
                if word:
                    lines.append(f"type {word}")
        else:
            lines.append(" ".join([command, *rest]))
    subprocess.run(["xdotool", "-"], input="\n".join(lines) + "\n", check=True, capture_output=True, text=True)


class Window:
    def __init__(self, probe, work):
        self.work = Path(work)
        self.errors = open(self.work / "err.txt", "w")
        self.process = subprocess.Popen([probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors,
                                        text=True, bufsize=1)
        self.lines = []
        self.next_id = 1
        self.loads = 0
        self.wait_line(lambda line: line.startswith("probe: loaded "))
        self.window = None
        for _ in range(300):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vesmar$"], capture_output=True,
                                   text=True).stdout.split()
            if found:
                self.window = found[-1]
                break
            time.sleep(0.1)
        if not self.window:
            raise Failure("no window titled Vesmar")
        # Without a window manager the focus is given directly.
        xdotool("windowfocus", "--sync", self.window)

    # Every line of the probe's report is kept; a wait reads on until its line has come.
    def wait_line(self, matches, start=0):
        index = start
        while True:
            while index < len(self.lines):
                if matches(self.lines[index]):
                    return self.lines[index]
                index += 1
            line = self.process.stdout.readline()
            if not line:
                raise Failure(f"the program ended (status {self.process.wait()}); last lines: {self.lines[-5:]}")
            line = line.rstrip("\n")
            if line.startswith("probe: loaded "):
                self.loads += 1
            self.lines.append(line)

    def js(self, body):
        """Runs BODY as an async function's body in the page and answers its value."""
        request = self.next_id
        self.next_id += 1
        self.process.stdin.write(f"{request} {' '.join(body.split())}\n")
        self.process.stdin.flush()
        prefix = f"probe: answer {request} "
        line = self.wait_line(lambda text: text.startswith(prefix))[len(prefix):]
        if line.startswith("failed "):
            raise Failure(f"page request failed: {line} for {body}")
        return json.loads(line)

    def until(self, condition, what, tries=600):
        """Asks the page CONDITION (an expression) until it holds; each question waits for the page."""
        for _ in range(tries):
            value = self.js(f"return Boolean({condition});")
            if value:
                return value
            time.sleep(0.1)
        raise Failure(f"the page never showed {what}; it shows {self.describe()}")

    def describe(self):
        seen = self.js("""const modal = document.querySelector('#modal');
            const fields = [...document.querySelectorAll('input, textarea')].map((e) => [e.id, e.value]);
            return {focus: document.activeElement?.id ?? null, modal: modal?.open ? modal.innerText : null,
                    app: document.querySelector('#app')?.innerText.slice(0, 400), fields};""")
        return json.dumps(seen, ensure_ascii=False)

    def centre(self, selector):
        """The centre of the element, in the window's coordinates, after scrolling it into view."""
        box = self.js(f"""const element = document.querySelector({json.dumps(selector)});
            if (!element) return null; element.scrollIntoView({{block: 'center'}});
            const box = element.getBoundingClientRect();
            return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];""")
        if not box:
            raise Failure(f"no element {selector}; the page shows {self.describe()}")
        return box

    def click_args(self, selector):
        x, y = self.centre(selector)
        return ["mousemove", "--window", self.window, x, y, "click", "1"]

    def click(self, selector):
        xdotool(*self.click_args(selector))

    def type_into(self, selector, text):
        """Types TEXT into the field as a user does, once the field has the focus. On a loaded machine a
        click can land while the page is still drawing, and keys typed before the field has the focus
        go elsewhere; a user who sees the text incomplete empties the field and types it again."""
        field = json.dumps(selector)
        for attempt in range(3):
            self.click(selector)
            self.until(f"document.activeElement === document.querySelector({field})", f"the focus in {selector}")
            if attempt:
                xdotool("key", "ctrl+a", "BackSpace")
            xdotool("type", "--delay", "5", text)
            try:
                self.until(f"document.querySelector({field})?.value === {json.dumps(text)}", f"the text in {selector}",
                           tries=50)
                return
            except Failure:
                if attempt == 2:
                    raise

    def unlock(self, password):
        self.until("document.querySelector('[data-action=\"show-password\"], #master')", "the locked screen")
        if not self.js("return Boolean(document.querySelector('#master'));"):
            self.click('[data-action="show-password"]')
        self.until("document.querySelector('#master')", "the password form")
        self.type_into("#master", password)
        xdotool("key", "Return")
        self.until("document.querySelector('[data-action=\"add\"]')", "the workspace")

    def open_setting(self, action, field):
        """Opens the settings and, from them, the dialog of ACTION, as a user does; FIELD shows it."""
        self.click('.sidebar [data-action="settings"]')
        entry = f'.settings-panel [data-action="{action}"]'
        # The settings page slides in; it is clicked once it stands.
        self.until(f"document.querySelector({json.dumps(entry)}) && !document.querySelector('.navigation-snapshot')",
                   "the settings")
        # On a loaded machine a click can land while the page is still busy drawing; the user clicks again.
        for attempt in range(5):
            self.click(entry)
            try:
                self.until(f"document.querySelector({json.dumps(field)})", f"the dialog of {action}", tries=50)
                return
            except Failure:
                if attempt == 4:
                    raise

    def submit_for_key(self):
        """Sends the credential form that has the focus and answers the new recovery key it shows."""
        xdotool("key", "Return")
        self.until("document.querySelector('#recovery-key')", "the key screen")
        key = self.js("return document.querySelector('#recovery-key').textContent.trim();")
        if not RECOVERY_KEY.match(key):
            raise Failure(f"the key screen shows {key!r}")
        return key

    def new_item(self, kind, field="#entry-title"):
        """Opens the editor of a new item of `kind` through the type picker, as a user does."""
        self.click('[data-action="add"]')
        self.until(f"document.querySelector('[data-pick-type=\"{kind}\"]')", "the type picker")
        self.click(f'[data-pick-type="{kind}"]')
        self.until(f"document.querySelector('{field}')", f"the {kind} form")

    def close(self):
        subprocess.run([sys.executable, str(HERE / "close_window.py"), self.window], check=False)
        try:
            return self.process.wait(timeout=60)
        finally:
            self.errors.close()

    def close_cleanly(self):
        """Closes the window as a user does; the program must end with status 0."""
        status = self.close()
        if status != 0:
            raise Failure(f"closing the window ended the program with status {status}")


def main(session):
    """Runs SESSION(arguments) and turns a failure into a message and exit status 1."""
    try:
        session(sys.argv[1:])
    except (Failure, subprocess.CalledProcessError) as failure:
        print(f"window test: {failure}", file=sys.stderr)
        sys.exit(1)
