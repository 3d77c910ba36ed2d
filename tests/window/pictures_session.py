"""Inside the virtual display: the workspace's type pictures are painted in the real window. The page
shows them as backgrounds of a style sheet it builds itself, which the page's content rules or a
picture the engine will not read would leave as empty boxes: so each picture's box on the screen must
hold its drawing (many colours, where an empty box shows one or two), a picture must look the same in
every row of its type and differ from another type's picture of the same size."""
from screen import pixels, window_origin
from window_driver import Failure, Window, main, store_vault, xdotool

PASSWORD = "koperen lamp in de werkkamer"
TYPES = ["login", "note", "server"]
# Anti-aliased edges and the gradients of one drawing give dozens of shades; a box with nothing drawn
# in it shows the background behind it.
ENOUGH_COLOURS = 12


def item(number, kind):
    return {"id": f"7b1d2c3e-4f5a-4b6c-8d7e-{number:012d}", "title": f"{kind.capitalize()} {number}",
            "username": "", "password": "", "url": "", "notes": "", "createdAt": "2024-05-01T10:00:00.000Z",
            "updatedAt": "2024-05-01T10:00:00.000Z", "favorite": False, "type": kind, "fields": {}}


def colours(picture):
    return {row[i:i + 3] for row in picture for i in range(0, len(row), 3)}


# The pictures' boxes in the page; a picture counts where nothing covers it (the element found at its
# two far corners is itself). The probe sends the script as one line: no comments in it.
BOXES = """const box = (element) => { const r = element.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height }; };
  const uncovered = (element) => { const r = element.getBoundingClientRect();
    return r.height > 0 && document.elementFromPoint(r.left + 1, r.top + 1) === element &&
      document.elementFromPoint(r.right - 1, r.bottom - 1) === element; };
  const seen = (selector) => [...document.querySelectorAll(selector)].filter(uncovered)
    .map((element) => ({ type: element.closest('[data-category]').dataset.category, box: box(element),
                         tag: element.tagName.toLowerCase() }));
  return { headings: seen('#item-list summary .antique-icon'), rows: seen('#item-list .item-row .antique-icon') };"""


def session(arguments):
    probe, testhost, work = arguments[0], arguments[1], arguments[-1]
    store_vault(testhost, PASSWORD, [item(index, kind) for index, kind in enumerate(TYPES * 2)])
    window = Window(probe, work)
    # Tall enough for every group opened with its rows.
    xdotool("windowsize", "--sync", window.window, "1600", "1000")
    window.unlock(PASSWORD)
    window.until("!document.querySelector('.unlock-curtain')", "the workspace uncovered")
    for kind in TYPES:
        window.click(f'#item-list [data-category="{kind}"] summary')
    window.until(f"document.querySelectorAll('#item-list .item-row').length === {len(TYPES) * 2}", "every row")
    origin = window_origin(window.window)
    # The groups open with a motion: the pictures are read once two frames in turn show them alike.
    last = None
    for _ in range(300):
        window.js("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return true;")
        found = window.js(BOXES)
        shown = {place: [pixels(origin, entry["box"]) for entry in found[place]] for place in ("headings", "rows")}
        if (found, shown) == last:
            break
        last = (found, shown)
    else:
        raise Failure("the list never stood still")
    seen = {}
    for place in ("headings", "rows"):
        if sorted(entry["type"] for entry in found[place]) != sorted(TYPES if place == "headings" else TYPES * 2):
            raise Failure(f"the {place} show pictures of {[entry['type'] for entry in found[place]]}")
        for entry, picture in zip(found[place], shown[place]):
            shades = len(colours(picture))
            if shades < ENOUGH_COLOURS:
                raise Failure(f"the {entry['type']} picture of the {place} at {entry['box']} shows {shades} colours")
            seen.setdefault((place, entry["type"]), []).append(picture)
    for (place, kind), pictures in seen.items():
        if any(picture != pictures[0] for picture in pictures):
            raise Failure(f"the {kind} pictures of the {place} differ from one another")
    if seen[("rows", "login")][0] == seen[("rows", "note")][0]:
        raise Failure("the login and the note rows show the same picture")
    window.close_cleanly()
    print("pictures window test: passed")


main(session)
