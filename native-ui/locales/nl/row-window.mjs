// Long lists drawn as the rows near the view. A container of rows holds the rows in view and a margin
// of rows on either side; every run of rows left out is a gap element of those rows' height, so the
// list keeps its full height and the scroll bar stands where it would with every row drawn. A few rows
// stay drawn wherever the view is: the first and the last (keyboard focus enters a list by them), the
// row that has the focus and a row whose swipe action is open or being dragged.
//
// Every row of one shape has one height in one layout. The heights are read from drawn rows after each
// draw; a height that turns out other than assumed (the first draw of a layout, fonts arriving) is
// put right at once, before the frame is painted.
//
// A list drawn anew brings in only the rows in view and a couple around them, so that the frame that
// shows it has as few new rows to lay out as it can; the full margin follows over the frames after. Rows
// that were drawn for the list it replaces and look the same (the same key) are kept as they stand
// rather than made again.
//
// The window moves on every scroll (the event comes before the frame is drawn), on a container's
// change of size (a group opened, a page shown, the layout changed; a resize observer also answers
// before the paint), on a window resize and when the focus moves to a row outside the margin.

export const MARGIN_ROWS = 20;
const FIRST_MARGIN_ROWS = 2;
const GUESSED_HEIGHT = 80;

// The index of the row at `y` pixels from the top of a list whose row i starts at offsets[i] (offsets
// has one more element, the list's height): the last row that starts at or above `y`, within the list.
export function rowAt(offsets, y) {
  const count = offsets.length - 1;
  let low = 0;
  let high = count - 1;
  if (high < 0) return 0;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

// The rows [start, end) to draw for the visible span [top, bottom) in the list's own pixels, or null
// when the rows drawn now, `current`, still reach half a margin past the span on both sides.
// `margin` is in pixels; a span wholly outside the list draws no rows.
export function wantedRows(offsets, top, bottom, margin, current = null) {
  const count = offsets.length - 1;
  const rows = (from, to) => {
    if (count === 0 || to <= 0 || from >= offsets[count]) return { start: 0, end: 0 };
    return { start: rowAt(offsets, Math.max(0, from)), end: rowAt(offsets, to) + 1 };
  };
  if (current) {
    const needed = rows(top - margin / 2, bottom + margin / 2);
    if (needed.start >= needed.end || (current.start <= needed.start && current.end >= needed.end)) return null;
  }
  return rows(top - margin, bottom + margin);
}

// The drawn rows in list order: the window, the kept rows, and the gaps between them as pixel heights.
// Returns [{ row: index } | { gap: pixels }, ...].
export function layoutRuns(offsets, window, kept) {
  const count = offsets.length - 1;
  const drawn = new Set(kept.filter((index) => index >= 0 && index < count));
  for (let index = window.start; index < window.end; index += 1) drawn.add(index);
  const order = [...drawn].sort((a, b) => a - b);
  const runs = [];
  let next = 0;
  for (const index of order) {
    if (index > next) runs.push({ gap: offsets[index] - offsets[next] });
    runs.push({ row: index });
    next = index + 1;
  }
  if (next < count) runs.push({ gap: offsets[count] - offsets[next] });
  return runs;
}

const heights = new Map();
const lists = new Map();
const listeners = new Set();
let watching = null;

// `listener(containers)` runs whenever rows have entered the page, after they are in place: a list
// drawn anew and rows brought in as the view moves. The one point for work on drawn rows.
export function onRowsDrawn(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// A list in a closed group is hidden whatever the styles say; knowing that without asking the browser
// spares a style pass over a page just put in (a workspace drawn anew has all its groups to look at).
function inClosedGroup(element) {
  const group = element.closest('details:not([open])');
  return Boolean(group) && !group.querySelector(':scope > summary')?.contains(element);
}

const hidden = (element) =>
  !element.isConnected || inClosedGroup(element) ||
  (element.checkVisibility ? !element.checkVisibility() : element.getClientRects().length === 0);

function offsetsOf(list) {
  const offsets = new Float64Array(list.count + 1);
  for (let index = 0; index < list.count; index += 1) {
    offsets[index + 1] = offsets[index] + (heights.get(`${list.kind}|${list.shape(index)}`) ?? GUESSED_HEIGHT);
  }
  return offsets;
}

// The rows that stay drawn wherever the view is. A list in a closed group needs no first and last row
// for the focus to enter by; they come with the rest once the group is opened.
function keptRows(list, shown) {
  const kept = shown || !inClosedGroup(list.container) ? [0, list.count - 1] : [];
  if (list.focus !== null) kept.push(list.focus - 1, list.focus, list.focus + 1);
  for (const [index, element] of list.drawn) {
    if (element.contains(document.activeElement) || element.matches('.is-swiped, .is-dragging')) kept.push(index);
  }
  return kept;
}

// Where the view is now, in the list's own pixels, or null while the list is not shown.
function span(list) {
  if (hidden(list.container)) return null;
  const top = -list.container.getBoundingClientRect().top;
  return { top, bottom: top + window.innerHeight };
}

function marginOf(list) {
  const rows = list.marginRows;
  const count = list.count || 1;
  return (rows * list.offsets[list.count]) / count || rows * GUESSED_HEIGHT;
}

// The full margin of lists drawn anew, once their first frame is on screen: it grows by a few rows a
// frame, and lists not shown get their first rows a few lists a frame, so that no one frame takes the
// whole of it and a key typed meanwhile finds the page free. A list drawn anew meanwhile starts again.
const MARGIN_STEP = 6;
const HIDDEN_FILLS_PER_FRAME = 2;
let filling = false;
function fillAfterFrame() {
  if (filling) return;
  filling = true;
  requestAnimationFrame(function step() {
    let hiddenFills = 0;
    const grown = [];
    for (const list of lists.values()) {
      if (list.filled || !list.container.isConnected) continue;
      if (list.wait > 0) {
        list.wait -= 1;
      } else if (!hidden(list.container)) {
        list.marginRows = Math.min(MARGIN_ROWS, list.marginRows + MARGIN_STEP);
        list.filled = list.marginRows === MARGIN_ROWS;
        grown.push(list);
      } else if (hiddenFills < HIDDEN_FILLS_PER_FRAME) {
        hiddenFills += 1;
        list.marginRows = MARGIN_ROWS;
        list.filled = true;
        grown.push(list);
      }
    }
    // Drawn to the grown margin even where the rows drawn would still do for the view.
    if (grown.length) update(grown, true);
    if ([...lists.values()].some((list) => !list.filled && list.container.isConnected)) requestAnimationFrame(step);
    else filling = false;
  });
}

// The window a list should have now: around the view, around the focused row when that fell outside
// it, and, for a list not shown yet (a closed group, a page not open), its rows from the top as far as
// a window's height: what its first frame shows when it opens at the top of the view. Those rows come
// with the full margin, after the first frame; the margin follows once the list is shown.
function nextWindow(list, view, force) {
  const current = force ? null : list.window;
  let wanted = view ? wantedRows(list.offsets, view.top, view.bottom, marginOf(list), current) : null;
  if (!view && (force || list.window.end === 0)) {
    const end = list.filled && list.count ? Math.min(list.count, rowAt(list.offsets, window.innerHeight) + 1) : 0;
    wanted = force || end ? { start: 0, end } : null;
  }
  const focus = list.focus;
  const window_ = wanted ?? list.window;
  if (focus !== null && (focus - 1 < window_.start || focus + 1 >= window_.end)) {
    wanted = { start: Math.max(0, focus - MARGIN_ROWS), end: Math.min(list.count, focus + MARGIN_ROWS + 1) };
  }
  return wanted;
}

function gapElement(height) {
  const gap = document.createElement('div');
  gap.className = 'row-gap';
  gap.setAttribute('aria-hidden', 'true');
  gap.style.height = `${height}px`;
  return gap;
}

// Puts `nodes` into `container` in order without moving a node that stays: the focus stays where it is.
export function place(container, nodes) {
  const keep = new Set(nodes);
  for (const child of [...container.children]) if (!keep.has(child)) child.remove();
  let cursor = container.firstElementChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextElementSibling;
    else container.insertBefore(node, cursor);
  }
}

// Draws the list's window with its kept rows; true when rows entered the page.
function draw(list, window_, shown) {
  list.window = window_;
  const runs = layoutRuns(list.offsets, window_, keptRows(list, shown));
  const drawn = new Map();
  let missing = runs.filter((run) => 'row' in run && !list.drawn.has(run.row)).map((run) => run.row);
  const entered = missing.length > 0;
  if (list.reuse) {
    for (const index of missing) {
      const element = list.reuse.get(list.key(index));
      if (element) drawn.set(index, element);
    }
    missing = missing.filter((index) => !drawn.has(index));
    list.reuse = null;
  }
  const made = missing.length ? list.make(missing) : [];
  missing.forEach((index, at) => drawn.set(index, made[at]));
  const nodes = runs.map((run) => {
    if ('gap' in run) return gapElement(run.gap);
    const element = drawn.get(run.row) ?? list.drawn.get(run.row);
    drawn.set(run.row, element);
    return element;
  });
  place(list.container, nodes);
  list.drawn = drawn;
  return entered;
}

// Reads the drawn rows' heights; true when a shape's height was other than the one assumed.
function measure(list) {
  const found = new Map();
  for (const [index, element] of list.drawn) {
    // In layout units (1/64 pixel), the precision the browser lays rows out in.
    const height = Math.round(element.getBoundingClientRect().height * 64) / 64;
    if (!height) continue;
    const key = `${list.kind}|${list.shape(index)}`;
    const tally = found.get(key) ?? new Map();
    tally.set(height, (tally.get(height) ?? 0) + 1);
    found.set(key, tally);
  }
  let changed = false;
  for (const [key, tally] of found) {
    const [height] = [...tally].reduce((best, entry) => (entry[1] > best[1] ? entry : best));
    if (heights.get(key) !== height) {
      heights.set(key, height);
      changed = true;
    }
  }
  return changed;
}

// Brings every list's window to the view: all positions are read first, then every list is drawn, and
// the drawn heights are read once; lists whose heights were wrong are laid out again.
function update(targets, force = false) {
  const views = targets.map((list) => span(list));
  const entered = [];
  targets.forEach((list, at) => {
    const wanted = nextWindow(list, views[at], force);
    if (wanted && draw(list, wanted, views[at] !== null)) entered.push(list);
  });
  const shown = new Set(targets.filter((_, at) => views[at] !== null));
  const wrong = entered.filter((list) => shown.has(list) && measure(list));
  if (wrong.length) {
    const kinds = new Set(wrong.map((list) => list.kind));
    const again = [...lists.values()].filter((list) => kinds.has(list.kind) && list.container.isConnected);
    for (const list of again) list.offsets = offsetsOf(list);
    const second = again.map((list) => span(list));
    again.forEach((list, at) => {
      if (draw(list, nextWindow(list, second[at], true) ?? list.window, second[at] !== null)) entered.push(list);
    });
  }
  if (entered.length) {
    const containers = [...new Set(entered.map((list) => list.container))];
    for (const listener of listeners) listener(containers);
  }
}

function refresh() {
  for (const [container, list] of lists) {
    if (!container.isConnected) {
      lists.delete(container);
      watching.sizes.unobserve(container);
    }
  }
  if (lists.size) update([...lists.values()]);
}

function listOf(element) {
  for (let at = element; at; at = at.parentElement) {
    const list = lists.get(at.parentElement);
    if (list) return [list, at];
  }
  return [null, null];
}

function watch() {
  if (watching) return;
  watching = { sizes: new ResizeObserver(() => refresh()) };
  document.addEventListener('scroll', refresh, { capture: true, passive: true });
  window.addEventListener('resize', refresh);
  document.addEventListener('focusin', (event) => {
    const [list, row] = event.target instanceof Element ? listOf(event.target) : [null, null];
    for (const other of lists.values()) if (other !== list) other.focus = null;
    if (!list) return;
    for (const [index, element] of list.drawn) if (element === row) list.focus = index;
    update([list]);
  });
}

// Draws lists of rows into their containers, replacing what they held. Each list:
//   container: the element the rows go in (nothing else may be in it)
//   kind: names the rows' look in the current layout; rows of one kind and shape share one height
//   count: the number of rows
//   shape(index): a name for the row's shape among its kind (a row with or without a second line)
//   make(indices): fresh row elements for those rows, in that order
//   key(index): a value that only rows looking exactly alike share (compared with ===): a row drawn
//     for the list this one replaces in the same container is kept when it has the same key
export function showRows(entries) {
  watch();
  const targets = entries.map(({ container, kind, count, shape, make, key }) => {
    const old = lists.get(container);
    if (!old) watching.sizes.observe(container);
    const list = {
      container, kind, count, shape, make, key, drawn: new Map(), window: { start: 0, end: 0 }, focus: null, offsets: null,
      filled: false, marginRows: FIRST_MARGIN_ROWS, wait: 1, reuse: null,
    };
    if (old?.kind === kind && old.key && key) {
      list.reuse = new Map();
      // A row with the focus or an open swipe is made afresh, as a list drawn anew always had it.
      for (const [index, element] of old.drawn) {
        if (!element.contains(document.activeElement) && !element.matches('.is-swiped, .is-dragging')) list.reuse.set(old.key(index), element);
      }
    }
    list.offsets = offsetsOf(list);
    lists.set(container, list);
    return list;
  });
  update(targets, true);
  fillAfterFrame();
}

// Stops windowing a container (its content is about to be replaced by something else than rows).
export function forgetRows(container) {
  if (!lists.delete(container)) return;
  watching.sizes.unobserve(container);
}
