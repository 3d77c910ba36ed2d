"""Inside the virtual display: the real window's clipboard and focus as other X clients see them.

- After a copy, the clipboard offers the secret with the password-manager hint target.
- Another X client taking the focus reaches the page as "vesmar-desktop-blurred", and the focus coming
  back as "vesmar-desktop-focused" with the vault still open.
- Another X client holding the focus for the grace minute locks the vault: the housekeeping tick ends
  the session and sends "vesmar-backgrounded" while the window is still in the background. The host's
  clocks run at twice the system's speed there (halfway through, the vault is still open).
- When the program quits, it empties the clipboard itself (the other client sees a new owner, not the
  owner going away), and a later copy by the user survives the program's end.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

PROBE = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
CLOSE_WINDOW = os.path.join(HERE, "..", "window", "close_window.py")
SECRET = "hunter2-geheim"
EVENTS = ["vesmar-backgrounded", "vesmar-desktop-blurred", "vesmar-desktop-focused"]
GRACE_SECONDS = 60
CLOCK_SPEED = 2

SETUP = """
window.__events = [];
for (const name of %s) {
  await window.__VESMAR_BRIDGE__.listen(name, (e) => window.__events.push(e.event));
}
const vault = await window.__VESMAR_BRIDGE__.invoke('create_vault', {passphrase: 'correct horse battery staple'});
window.__key = vault.key;
return await window.__VESMAR_BRIDGE__.invoke('copy_sensitive', {sessionId: vault.key, value: %s});
""" % (json.dumps(EVENTS), json.dumps(SECRET))

# Whether the session still opens: a copy needs it, and leaves the desktop policy alone.
SESSION_OPEN = """
try {
  await window.__VESMAR_BRIDGE__.invoke('copy_sensitive', {sessionId: window.__key, value: 'x'});
  return 'open';
} catch (error) {
  return String(error);
}
"""


def fail(message):
    print("desktop window test:", message, file=sys.stderr)
    sys.exit(1)


class Lines:
    """A process whose standard output is read line by line, with a time limit."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next(self, prefix, limit=120):
        deadline = time.monotonic() + limit
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                fail(f"no line starting with {prefix!r}")
            if line is None:
                fail(f"ended before a line starting with {prefix!r}")
            if line.startswith(prefix):
                return line[len(prefix):]

    def drain(self):
        found = []
        while not self.lines.empty():
            found.append(self.lines.get())
        return [line for line in found if line is not None]


class Program(Lines):
    def __init__(self, *options):
        super().__init__([PROBE, *options])
        self.next("probe: loaded")
        self.window = wait_for(lambda: xdotool("search", "--name", "^Vesmar$"), "the window")

    def js(self, body):
        self.proc.stdin.write(" ".join(body.split("\n")) + "\n")
        self.proc.stdin.flush()
        line = self.next("probe: ")
        if not line.startswith("result "):
            fail("the page's script " + line)
        return json.loads(line[len("result "):])

    def quit(self):
        subprocess.run([sys.executable, CLOSE_WINDOW, self.window], check=True)
        code = self.proc.wait(timeout=60)
        if code != 0:
            fail(f"the program ended with exit code {code}")


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return result.stdout.split("\n")[0].strip() if result.returncode == 0 else ""


def clipboard(target):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True,
                            timeout=30)
    return result.stdout.decode() if result.returncode == 0 else None


def wait_for(probe, what, limit=60):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    fail("no " + what)


def main():
    other = Lines([sys.executable, os.path.join(HERE, "other_client.py")])
    other_window = other.next("window ")

    program = Program()
    reply = program.js(SETUP)
    if reply != {"expiresInSeconds": 60}:
        fail(f"copy_sensitive answered {reply}")
    targets = (clipboard("TARGETS") or "").split()
    for target in ["x-kde-passwordManagerHint", "UTF8_STRING"]:
        if target not in targets:
            fail(f"the clipboard does not offer {target}: {targets}")
    if clipboard("x-kde-passwordManagerHint") != "secret" or clipboard("UTF8_STRING") != SECRET:
        fail("the clipboard does not hold the secret with its hint")

    # The window has the focus from the start; the other client takes it, then the window again.
    xdotool("windowfocus", "--sync", other_window)
    wait_for(lambda: program.js("return window.__events;") == ["vesmar-desktop-blurred"], "blur event")
    xdotool("windowfocus", "--sync", program.window)
    wait_for(lambda: program.js("return window.__events;") == ["vesmar-desktop-blurred", "vesmar-desktop-focused"],
             "focus event")
    resumed = program.js("return await window.__VESMAR_BRIDGE__.invoke('desktop_resume', {sessionId: window.__key});")
    if resumed != {"graceSeconds": 60, "unlocked": True}:
        fail(f"desktop_resume answered {resumed}")

    # Quitting empties the clipboard while the program still owns it.
    other.drain()
    program.quit()
    changes = wait_for(lambda: other.drain(), "clipboard owner change after the program quit")
    if changes[0] != "owner-change new-owner":
        fail(f"the program did not empty the clipboard itself: {changes}")
    if clipboard("UTF8_STRING") is not None:
        fail("the secret is still on the clipboard after the program quit")

    # A later copy by the user survives the program's end.
    program = Program()
    if program.js(SETUP) != {"expiresInSeconds": 60}:
        fail("the second copy failed")
    user = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    user.stdin.write(b"boodschappenlijst")
    user.stdin.close()
    wait_for(lambda: clipboard("UTF8_STRING") == "boodschappenlijst", "the user's copy")
    program.quit()
    if clipboard("UTF8_STRING") != "boodschappenlijst":
        fail("the program's exit touched the user's later copy")
    user.terminate()
    user.wait()

    # The grace minute in the background locks the vault without the window coming back.
    program = Program("--clock-speed", str(CLOCK_SPEED))
    program.js(SETUP)
    xdotool("windowfocus", "--sync", other_window)
    wait_for(lambda: program.js("return window.__events;") == ["vesmar-desktop-blurred"], "blur event")
    time.sleep(GRACE_SECONDS / CLOCK_SPEED / 2)
    if program.js(SESSION_OPEN) != "open" or program.js("return window.__events;") != ["vesmar-desktop-blurred"]:
        fail("the vault locked before the grace minute was over")
    wait_for(lambda: program.js("return window.__events;") == ["vesmar-desktop-blurred", "vesmar-backgrounded"],
             "lock at the end of the grace minute", limit=GRACE_SECONDS)
    if program.js(SESSION_OPEN) != "Je kluis is vergrendeld. Open hem opnieuw.":
        fail("the session still opens after the grace minute")
    xdotool("windowfocus", "--sync", program.window)
    wait_for(lambda: program.js("return window.__events;")
             == ["vesmar-desktop-blurred", "vesmar-backgrounded", "vesmar-desktop-focused"], "focus event")
    resumed = program.js("return await window.__VESMAR_BRIDGE__.invoke('desktop_resume', {sessionId: window.__key});")
    if resumed != {"graceSeconds": 60, "unlocked": False}:
        fail(f"desktop_resume after the grace minute answered {resumed}")
    program.quit()
    other.proc.stdin.close()
    other.proc.wait(timeout=30)
    print("desktop window test: passed")


if __name__ == "__main__":
    main()
