// The rubber band's arithmetic and state, on a stand-in column with manual timers, and the swipe's
// decisions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ElasticScroll, GAIN, LIMIT, edgeFor, engine, resist } from '../../native-ui/locales/nl/elastic-scroll.mjs';
import { swipeAxis, swipeOffset } from '../../native-ui/locales/nl/swipe-actions.mjs';

// A scrolling column whose content sits at `offset` plus what the controller draws.
function column({ scrollTop = 0, scrollHeight = 2000, clientHeight = 500 } = {}) {
  const classes = new Set();
  const style = new Map();
  const shownOffset = () => Number.parseFloat(style.get('--elastic') ?? '0');
  const child = (edge) => ({ getBoundingClientRect: () => ({ top: 100 + shownOffset(), bottom: 100 + edge + shownOffset() }) });
  return {
    scrollTop,
    scrollHeight,
    clientHeight,
    children: [child(0), child(scrollHeight)],
    classList: { add: (...names) => names.forEach((n) => classes.add(n)), remove: (...names) => names.forEach((n) => classes.delete(n)), has: (n) => classes.has(n) },
    style: { setProperty: (name, value) => style.set(name, value), removeProperty: (name) => style.delete(name), get: (name) => style.get(name) },
  };
}

function timers() {
  let now = 0;
  const queue = new Map();
  let next = 1;
  return {
    after: (run, ms) => {
      queue.set(next, { at: now + ms, run });
      return next++;
    },
    cancel: (id) => queue.delete(id),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...queue.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        queue.delete(due[0]);
        now = due[1].at;
        due[1].run();
      }
      now = end;
    },
  };
}

const wheel = (deltaY, more = {}) => ({ deltaY, deltaMode: 0, ctrlKey: false, defaultPrevented: false, ...more });

function controller(options) {
  engine.nativeSeen = false;
  const scroller = column(options);
  const clock = timers();
  const elastic = new ElasticScroll(scroller, { reducedMotion: () => false, after: clock.after, cancel: clock.cancel });
  return { scroller, clock, elastic };
}

test('the pull resists ever harder and never reaches the limit, also in floating point', () => {
  assert.equal(resist(0), 0);
  assert.equal(resist(-5), 0);
  assert.ok(Math.abs(resist(5.5) - 5.27) < 0.01);
  for (const raw of [100, 1000, 2400, 1e6, Number.MAX_VALUE, Infinity]) {
    assert.ok(resist(raw) < LIMIT, `resist(${raw}) = ${resist(raw)}`);
    assert.ok(Number(resist(raw).toFixed(1)) < LIMIT, `written as ${resist(raw).toFixed(1)}`);
  }
  assert.ok(resist(200) > resist(100) && resist(100) > resist(50));
});

test('edges: only a column that scrolls, at its end, pushed outwards, and not while the engine stretches it', () => {
  const cases = [
    [{ scrollTop: 0 }, -10, -1],
    [{ scrollTop: 0.5 }, -10, -1],
    [{ scrollTop: 0 }, 10, 0],
    [{ scrollTop: 1500 }, 10, 1],
    [{ scrollTop: 1499.5 }, 10, 1],
    [{ scrollTop: 700 }, 10, 0],
    [{ scrollTop: -3 }, -10, 0],
    [{ scrollTop: 1503 }, 10, 0],
    [{ scrollHeight: 501, clientHeight: 500 }, -10, 0],
  ];
  for (const [shape, dy, edge] of cases) assert.equal(edgeFor(column(shape), dy), edge, JSON.stringify([shape, dy]));
});

test('a first wheel step of 10px at the top draws 5.3px once the engine had its 40ms', () => {
  const { scroller, clock, elastic } = controller();
  elastic.handle(wheel(-10));
  assert.equal(elastic.raw, 10 * GAIN);
  assert.equal(scroller.style.get('--elastic'), undefined, 'nothing drawn before the confirmation');
  clock.advance(40);
  assert.equal(scroller.style.get('--elastic'), '5.3px');
  assert.ok(scroller.classList.has('elastic-active'));
  clock.advance(140);
  assert.ok(scroller.classList.has('elastic-release'));
  assert.equal(scroller.style.get('--elastic'), '0px');
  elastic.handle(wheel(-10));
  assert.equal(elastic.raw, 10 * GAIN, 'wheel events during the spring-back are left alone');
  clock.advance(560);
  assert.equal(scroller.style.get('--elastic'), undefined);
  assert.ok(!scroller.classList.has('elastic-active') && !scroller.classList.has('elastic-release'));
});

test('no sequence of wheel movements pulls the content 64px or more, and taking it back stays short', () => {
  const { scroller, clock, elastic } = controller();
  let furthest = 0;
  for (let i = 0; i < 20000; i += 1) {
    elastic.handle(wheel(-400));
    clock.advance(10);
    furthest = Math.max(furthest, Number.parseFloat(scroller.style.get('--elastic') ?? '0'));
  }
  assert.ok(furthest < 64 && furthest > 63, `furthest ${furthest}`);
  // However long the pull went on, moving away by about a screen lets go again.
  for (let moved = 0; elastic.edge !== 0 && !scroller.classList.has('elastic-release'); moved += 50) {
    assert.ok(moved < 700, 'the pull must be taken back within 700px');
    elastic.handle(wheel(50));
    clock.advance(10);
  }
});

test('a pull that the engine moves itself switches the rubber band off for good', () => {
  const { scroller, clock, elastic } = controller();
  elastic.handle(wheel(-10));
  scroller.children[0].getBoundingClientRect = () => ({ top: 130, bottom: 130 });
  clock.advance(40);
  assert.equal(engine.nativeSeen, true);
  assert.equal(scroller.style.get('--elastic'), undefined);
  elastic.handle(wheel(-10));
  assert.equal(elastic.edge, 0);
  engine.nativeSeen = false;
  for (const event of [wheel(-10, { ctrlKey: true }), wheel(-10, { defaultPrevented: true }), wheel(0)]) {
    elastic.handle(event);
    assert.equal(elastic.edge, 0);
  }
});

test('swipes decide their axis after 12px and move a row only to the left, 88px at most', () => {
  const axes = [[12, 12, null], [-12, 3, null], [13, 0, 'x'], [20, 18, 'y'], [23, 18, 'x'], [-30, 5, 'x'], [5, -40, 'y']];
  for (const [dx, dy, axis] of axes) assert.equal(swipeAxis(dx, dy), axis, `${dx},${dy}`);
  const offsets = [[false, -44, -44], [false, 30, 0], [false, -200, -88], [true, 30, -58], [true, 120, 0], [true, -10, -88]];
  for (const [open, dx, offset] of offsets) assert.equal(swipeOffset(open, dx), offset, `${open},${dx}`);
});
