"""Inside the virtual display: the bridge's two roads to the host. A request reaches its command whole
and its reply comes back, a small one as a script message and a large one as the body of a POST whose
reply comes through a message naming it, characters beyond Latin-1 and beyond the basic plane
included; a body past the limit is refused. A body, or a message naming one, without the bridge's
secret or with a wrong one is refused in the words of a forged message, and reaches no command;
another method or address on the app scheme, and any other address for the page's own fetch, is
refused outright. A body whose page went before naming it is dropped with that page: the next page
cannot have it answered."""
import json

from window_driver import Failure, Window, main

BRIDGE = "vesmar://localhost/bridge"
NOT_PERMITTED = "Deze opdracht is niet toegestaan in dit venster."
TOO_LARGE = "Dit verzoek is te groot voor de app."
MALFORMED = "Ongeldig verzoek aan de app."

# An item as the vault gives it back, members in its order, with TITLE and NOTES (a notes text holds at
# most 10,000 units).
ITEM = """(i, title, notes) => ({createdAt: '2024-05-01T10:00:00.000Z', favorite: false, fields: {},
    id: '5a0c3f1e-8b2d-4e6f-9a1c-' + String(i).padStart(12, '0'), notes, password: 'p', title, type: 'login',
    updatedAt: '2024-05-01T10:00:00.000Z', url: '', username: 'u'})"""

# Item lists that go through encrypt_entries and back through open_with_key, with whether the request
# takes the body's road. The last one mixes characters of one to four UTF-8 bytes, so that the body's
# chunks and its conversion meet them at every boundary.
ROUND_TRIPS = [
    ("small", "[item(1, 'Bank — café 😀', 'x')]", False),
    ("large, ASCII", "Array.from({length: 300}, (_, i) => item(i, 'Kantoor ' + i, 'x'.repeat(9000 + i)))", True),
    ("large, beyond Latin-1",
     "Array.from({length: 400}, (_, i) => item(i, 'é—😀'.repeat(1 + i % 20), 'aé—😀'.repeat(1500 + i)))", True),
]

# Large requests from the bridge itself that the host refuses: the command, the size of its padding and
# the refusal.
BRIDGE_REFUSALS = [
    ("a body past the limit", "app_info", 128_000_001, TOO_LARGE),
    ("a body for a command off the permission list", "no_such_command", 1_000_000,
     "command `no_such_command` is not allowed"),
]

# A request for a command that the page itself never sends, so that any reply to it can only come
# from the forgery.
FORGED = "JSON.stringify({kind: 'invoke', command: 'biometric_status', args: {}})"


def fetched(arguments):
    """The text of the response to the page's own fetch with ARGUMENTS."""
    return f"fetch({arguments}).then((response) => response.text())"


# What the page gets for what it sends itself: the reply's error, or "refused" when the fetch fails.
FORGERIES = [
    ("a body without the secret", fetched(f"'{BRIDGE}', {{method: 'POST', body: {FORGED}}}"), NOT_PERMITTED),
    ("a body with a wrong secret",
     fetched(f"'{BRIDGE}', {{method: 'POST', body: '0'.repeat(64) + '\\n' + {FORGED}}}"), NOT_PERMITTED),
    ("an empty body", fetched(f"'{BRIDGE}', {{method: 'POST'}}"), NOT_PERMITTED),
    # WebKit's reading of a body held as a blob brings the program down; a request without the secret
    # must be refused before its body is read.
    ("a blob body with the secret's place taken",
     fetched(f"'{BRIDGE}', {{method: 'POST', body: new Blob(['0'.repeat(64) + '\\n' + {FORGED}])}}"), NOT_PERMITTED),
    ("a form with a file", fetched(f"'{BRIDGE}', {{method: 'POST', body: (() => {{ const form = new FormData(); "
                                   f"form.append('f', new Blob([{FORGED}]), 'f.json'); return form; }})()}}"),
     NOT_PERMITTED),
    # The first body's name is the one a forgery would guess.
    ("a message naming a body, without the secret",
     "window.webkit.messageHandlers.vesmar.postMessage('0'.repeat(64) + '\\n#1')", NOT_PERMITTED),
    ("a GET of the bridge address", fetched(f"'{BRIDGE}'"), "refused"),
    ("a PUT to the bridge address", fetched(f"'{BRIDGE}', {{method: 'PUT', body: {FORGED}}}"), "refused"),
    ("a POST with a query", fetched(f"'{BRIDGE}?x=1', {{method: 'POST', body: {FORGED}}}"), "refused"),
    ("a POST to a document", fetched(f"'vesmar://localhost/index.html', {{method: 'POST', body: {FORGED}}}"),
     "refused"),
    # The page's policy lets it connect to the bridge address alone, even for its own documents.
    ("a GET of a document", fetched("'vesmar://localhost/index.html'"), "refused"),
    ("a POST below the bridge address", fetched(f"'{BRIDGE}/x', {{method: 'POST', body: {FORGED}}}"), "refused"),
]


# The commands of the requests sent as messages, from the message handler wrapped (the bridge looks its
# method up on every call); whatever the bridge sends otherwise goes as a body.
WATCH_MESSAGES = """const handler = window.webkit.messageHandlers.vesmar; const post = handler.postMessage.bind(handler);
    window.__messaged = []; handler.postMessage = (text) => {
      window.__messaged.push(/"command":"([^"]+)"/.exec(text)?.[1]); return post(text); }; return true;"""


# The naming messages held back rather than sent, each with the resolver of the promise the bridge
# waits on; `window.__post` sends a text as the bridge would.
HOLD_NAMES = """const handler = window.webkit.messageHandlers.vesmar; const post = handler.postMessage;
    window.__post = (text) => post.call(handler, text); window.__held = [];
    handler.postMessage = (text) => /\\n#\\d+$/.test(text)
      ? new Promise((resolve) => { window.__held.push({text, resolve}); }) : post.call(handler, text);
    return true;"""

LARGE_APP_INFO = "window.__VESMAR_BRIDGE__.invoke('app_info', {pad: 'x'.repeat(1000000)}); return true;"


def body_left_by_its_page(window):
    """A body named late by its own page is answered; one whose page reloaded first is gone."""
    window.js(HOLD_NAMES)
    window.js(LARGE_APP_INFO)
    window.until("window.__held.length === 1", "a body waiting for its message")
    late = window.js("""const held = window.__held[0]; const reply = await window.__post(held.text);
        held.resolve(reply); return JSON.parse(reply);""")
    if "ok" not in late:
        raise Failure(f"a body named late by its own page was answered with {late}")
    window.js(LARGE_APP_INFO)
    window.until("window.__held.length === 2", "a second body waiting for its message")
    name = window.js("return window.__held[1].text;")
    loads = window.loads
    window.js("setTimeout(() => location.reload(), 0); return true;")
    window.wait_line(lambda line: window.loads > loads and line.startswith("probe: loaded "))
    window.until("window.__VESMAR_BRIDGE__", "the bridge of the reloaded page")
    got = window.js(f"return JSON.parse(await window.webkit.messageHandlers.vesmar.postMessage({json.dumps(name)}));")
    if got != {"error": MALFORMED}:
        raise Failure(f"the reloaded page had the last page's body answered: {got}")


def session(arguments):
    probe, work = arguments[0], arguments[-1]
    window = Window(probe, work)
    window.until("window.__VESMAR_BRIDGE__", "the bridge")
    window.js(WATCH_MESSAGES)
    opened = window.js("""window.__vault = await window.__VESMAR_BRIDGE__.invoke('create_vault',
        {passphrase: 'correct horse battery staple'}); return Boolean(window.__vault.key);""")
    if not opened:
        raise Failure("create_vault gave no session")

    for name, entries, by_body in ROUND_TRIPS:
        outcome = window.js(f"""const item = {ITEM}; const entries = {entries}; window.__messaged = []; const vault = window.__vault;
            const bridge = window.__VESMAR_BRIDGE__;
            const sealed = await bridge.invoke('encrypt_entries', {{sessionId: vault.key, kdf: vault.envelope.kdf,
                entries, base: vault.envelope}});
            const back = await bridge.invoke('open_with_key', {{sessionId: vault.key, raw: sealed}});
            return {{same: JSON.stringify(back) === JSON.stringify(entries), length: JSON.stringify(entries).length,
                     messaged: window.__messaged.includes('encrypt_entries')}};""")
        if not outcome["same"]:
            raise Failure(f"{name}: the items came back changed ({outcome['length']:,} characters)")
        if outcome["messaged"] == by_body:
            raise Failure(f"{name}: {outcome['length']:,} characters went {'not ' if by_body else ''}as a body")

    for name, command, size, expected in BRIDGE_REFUSALS:
        refusal = window.js(f"""try {{ await window.__VESMAR_BRIDGE__.invoke('{command}', {{pad: 'x'.repeat({size})}});
            return 'answered'; }} catch (error) {{ return String(error); }}""")
        if refusal != expected:
            raise Failure(f"{name} was answered with {refusal!r}")

    for name, sent, expected in FORGERIES:
        got = window.js(f"""try {{ const text = await {sent};
            try {{ return JSON.parse(text).error ?? text; }} catch {{ return text; }} }}
            catch (error) {{ return 'refused'; }}""")
        if got != expected:
            raise Failure(f"{name}: the page got {json.dumps(got, ensure_ascii=False)[:200]}, not {expected!r}")
    # A command's reply is reported before it goes to the page, so a forgery that had reached one would
    # show by now.
    forged = [line for line in window.lines if line.startswith("probe: reply biometric_status")]
    if forged:
        raise Failure(f"a forged body reached the dispatcher: {forged}")

    body_left_by_its_page(window)

    window.close_cleanly()
    print("bridge body window test: passed")


main(session)
