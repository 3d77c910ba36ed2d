// Which rows a long list draws: the rows in view and a margin, the rows that stay drawn, and gaps that
// keep every drawn row at the place it would have with the whole list drawn.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { rowAt, wantedRows, layoutRuns } = await import('../../native-ui/locales/nl/row-window.mjs');

// Offsets of rows with these heights: offsets[i] is the top of row i, the last one the list's height.
const offsetsOf = (heights) => heights.reduce((all, height) => [...all, all.at(-1) + height], [0]);
const even = (count, height = 80) => offsetsOf(Array(count).fill(height));

test('the row at a height is the last one starting at or above it, within the list', () => {
  const offsets = offsetsOf([80, 64, 64, 80]);
  for (const [y, row] of [[-50, 0], [0, 0], [79.9, 0], [80, 1], [143, 1], [144, 2], [287, 3], [288, 3], [10000, 3]]) {
    assert.equal(rowAt(offsets, y), row, `at ${y}`);
  }
  assert.equal(rowAt([0], 100), 0, 'an empty list');
});

test('the window covers the view and the margin, and moves only when the view nears its edge', () => {
  const offsets = even(2000);
  const cases = [
    // [view top, view bottom, rows drawn now, expected window or null for "stays"]
    ['at the top', 0, 800, null, { start: 0, end: 31 }],
    ['in the middle', 40000, 40800, null, { start: 480, end: 531 }],
    ['at the end', 159200, 160000, null, { start: 1970, end: 2000 }],
    ['a little further', 40400, 41200, { start: 480, end: 531 }, null],
    ['past half the margin', 41300, 42100, { start: 480, end: 531 }, { start: 496, end: 547 }],
    ['back above it', 39000, 39800, { start: 480, end: 531 }, { start: 467, end: 518 }],
    ['a jump far away', 100000, 100800, { start: 480, end: 531 }, { start: 1230, end: 1281 }],
    ['the list wholly below the view', -5000, -4200, null, { start: 0, end: 0 }],
    ['the list wholly above the view', 170000, 170800, null, { start: 0, end: 0 }],
    ['out of view, rows left as they are', 170000, 170800, { start: 1970, end: 2000 }, null],
  ];
  for (const [name, top, bottom, current, expected] of cases) {
    assert.deepEqual(wantedRows(offsets, top, bottom, 1600, current), expected, name);
  }
  assert.deepEqual(wantedRows([0], 0, 800, 1600), { start: 0, end: 0 }, 'an empty list');
});

test('drawn rows and gaps add up to the whole list, each row at its own offset', () => {
  const offsets = offsetsOf([82, 82, 64, 82, 64, 82, 82, 82, 82, 64]);
  const cases = [
    ['window only', { start: 3, end: 6 }, [], [{ gap: 228 }, { row: 3 }, { row: 4 }, { row: 5 }, { gap: 310 }]],
    ['first and last kept', { start: 4, end: 6 }, [0, 9], [{ row: 0 }, { gap: 228 }, { row: 4 }, { row: 5 }, { gap: 246 }, { row: 9 }]],
    ['a kept row inside the window', { start: 2, end: 4 }, [3, 7], [{ gap: 164 }, { row: 2 }, { row: 3 }, { gap: 228 }, { row: 7 }, { gap: 146 }]],
    ['kept rows outside the list', { start: 0, end: 2 }, [-1, 10, 1], [{ row: 0 }, { row: 1 }, { gap: 602 }]],
    ['nothing drawn', { start: 0, end: 0 }, [], [{ gap: 766 }]],
  ];
  for (const [name, window, kept, expected] of cases) {
    const runs = layoutRuns(offsets, window, kept);
    assert.deepEqual(runs, expected, name);
    let y = 0;
    for (const run of runs) {
      if ('row' in run) assert.equal(y, offsets[run.row], `${name}: row ${run.row} stands where it would`);
      y += 'gap' in run ? run.gap : offsets[run.row + 1] - offsets[run.row];
    }
    assert.equal(y, offsets.at(-1), `${name}: the list keeps its height`);
  }
});
