"""Inside the virtual display: the workspace that the page draws out of sight while the entry screen
waits, so that the first unlock finds the engine warm. While it stands it changes no pixel of the entry
screen, in the wide and the narrow layout, and nothing of the page can take it for the workspace: it is
hidden from assistive technology, inert, and carries no id, name or data attribute. It is laid out at
the window's size (or it would warm nothing), it is gone once the page has settled, and the vault then
unlocks as before."""
import json

from screen import still_pixels, window_origin
from window_driver import Failure, Window, main, store_vault, xdotool

PASSWORD = "koperen lamp in de werkkamer"
ITEM = {"id": "7b1d2c3e-4f5a-4b6c-8d7e-000000000001", "title": "Bank", "username": "u", "password": "p",
        "url": "", "notes": "", "createdAt": "2024-05-01T10:00:00.000Z", "updatedAt": "2024-05-01T10:00:00.000Z",
        "favorite": False, "type": "login", "fields": {}}

# A copy stood up as the page's start does, and what of it the page could meet. One line: no comments.
STAND = """const { standWarmup } = await import('/locales/nl/workspace-warmup.mjs');
  const { brand } = await import('/locales/nl/page-state.mjs');
  const holder = standWarmup(document, brand()); window.__warmup = holder;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const marked = [holder, ...holder.querySelectorAll('*')].filter((element) => element.getAttributeNames()
    .some((name) => ['id', 'name', 'for', 'href'].includes(name) || name.startsWith('data-')));
  const row = holder.querySelector('.item-row')?.getBoundingClientRect();
  return { elements: holder.querySelectorAll('*').length, marked: marked.map((element) => element.outerHTML.slice(0, 80)),
           hidden: holder.getAttribute('aria-hidden') === 'true', inert: holder.inert,
           rowShown: Boolean(row && row.height > 0 && row.width > 0),
           workspaceSeen: Boolean(document.querySelector('[data-action="add"], #item-list, #search')) };"""


def differing(first, second):
    return sum(a != b for row_a, row_b in zip(first, second) for a, b in zip(row_a, row_b))


def session(arguments):
    probe, testhost, work = arguments[0], arguments[1], arguments[-1]
    store_vault(testhost, PASSWORD, [ITEM])
    window = Window(probe, work)
    window.until("document.querySelector('[data-action=\"show-password\"], #master')", "the locked screen")
    window.until("!document.querySelector('.workspace-warmup')", "the start's copy of the workspace gone")
    for width, height in ((1600, 1000), (600, 1000)):
        xdotool("windowsize", "--sync", window.window, str(width), str(height))
        window.until(f"window.innerWidth === {width}", f"the window {width} wide")
        # The caret would blink between the pictures.
        window.js("document.activeElement?.blur(); return true;")
        origin = window_origin(window.window)
        screen = {"x": 0, "y": 0, "width": width, "height": height}
        before = still_pixels(window, origin, screen)
        standing = window.js(STAND)
        during = still_pixels(window, origin, screen)
        window.js("window.__warmup.remove(); return true;")
        if standing["elements"] < 100 or not standing["rowShown"]:
            raise Failure(f"{width} wide: the copy is not laid out as a workspace: {json.dumps(standing)}")
        if not standing["hidden"] or not standing["inert"] or standing["marked"] or standing["workspaceSeen"]:
            raise Failure(f"{width} wide: the page can meet the copy: {json.dumps(standing)}")
        if during != before:
            raise Failure(f"{width} wide: the copy changed {differing(before, during)} pixels of the entry screen")
    xdotool("windowsize", "--sync", window.window, "1600", "1000")
    window.unlock(PASSWORD)
    if window.js("return document.querySelectorAll('.workspace-warmup').length;"):
        raise Failure("a copy of the workspace stayed after the unlock")
    window.close_cleanly()
    print("warm-up window test: passed")


main(session)
