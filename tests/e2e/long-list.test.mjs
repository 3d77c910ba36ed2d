// A list far longer than the window: only the rows near the view are in the page, yet every row stands
// where it would with the whole list drawn, the keyboard walks the list row by row, the focused row
// stays while the list scrolls, a group opened shows its rows in the first frame, and the narrow list
// comes back at the row it was left at.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { NARROW, assertClean, item, openVault, settled } from './vault-session.mjs';

const skip = await pageMissing();
const COUNT = 400;
// Titles sort in the order of their numbers; every tenth item is a note, so the wide list has two groups.
const entries = Array.from({ length: COUNT }, (_, n) =>
  item(n + 1, `Item ${String(n).padStart(3, '0')}`, n % 10 === 9 ? { type: 'note', fields: {} } : { username: `user${n}` }));
const titleAt = (n) => entries[n].title;

// The title of the row under each of these points of the window, after the next frame.
const rowsUnder = (page, points) =>
  page.evaluate(async (list) => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return list.map(([x, y]) => document.elementFromPoint(x, y)?.closest('.item-row')?.querySelector('strong')?.textContent ?? null);
  }, points);

const focusedTitle = (page) => page.evaluate(() => document.activeElement?.closest('.item-row')?.querySelector('strong')?.textContent ?? null);

describe('a long list', { skip }, () => {
  test('keeps every row in its place and walks by keyboard across the drawn part', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    try {
      await page.fill('#search', 'Item');
      assert.equal(await page.textContent('#list-count'), `${COUNT} items`);
      const drawn = await page.$$eval('#item-list .item-row', (rows) => rows.length);
      assert.ok(drawn < COUNT / 2, `only the rows near the view are drawn (${drawn})`);

      // Row i of the list sits at i row heights from the top: any scroll shows the rows it would.
      const { height, top, x } = await page.evaluate(() => {
        const first = document.querySelector('#item-list .swipe-item').getBoundingClientRect();
        return { height: first.height, top: first.top, x: first.left + 40 };
      });
      for (const row of [150, 7, 300, 260]) {
        await page.evaluate((at) => {
          document.querySelector('.item-list-pane').scrollTop = at;
        }, row * height);
        assert.deepEqual(await rowsUnder(page, [[x, top + 5], [x, top + height + 5]]), [titleAt(row), titleAt(row + 1)], `scrolled to row ${row}`);
      }

      // Tab from the search field reaches the first row, whatever part of the list is in view; each
      // Tab then goes to the next row, past the end of what was drawn.
      await page.focus('#search');
      await page.keyboard.press('Tab');
      assert.equal(await focusedTitle(page), titleAt(0));
      for (let n = 1; n <= 45; n += 1) {
        await page.keyboard.press('Tab');
        assert.equal(await focusedTitle(page), titleAt(n), `Tab ${n}`);
      }
      // The focused row stays in the page, and focused, while the list scrolls far away and back.
      await page.evaluate(() => {
        document.querySelector('.item-list-pane').scrollTop = 1e6;
      });
      await rowsUnder(page, []);
      assert.equal(await focusedTitle(page), titleAt(45));
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedTitle(page), titleAt(44));
      // Back from the details, Shift+Tab reaches the last row, as it would with every row drawn.
      await page.keyboard.press('Enter');
      await page.waitForSelector('.detail-identity h2');
      await page.focus('[data-action="favorite"]');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focusedTitle(page), titleAt(COUNT - 1));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('an opened group shows its rows in its first frame', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    try {
      await page.click('.sidebar [data-filter="all"]');
      await page.click('[data-category="login"] summary');
      // Scrolled well into the open group, then the closed one below is opened by its summary.
      const shown = await page.evaluate(async () => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        const pane = document.querySelector('.item-list-pane');
        pane.scrollTop = pane.scrollHeight;
        await frame();
        const summary = document.querySelector('[data-category="note"] summary');
        pane.scrollTop += summary.getBoundingClientRect().top - pane.getBoundingClientRect().top;
        await frame();
        summary.click();
        // Right after the frame that follows the click: rows drawn a frame late would not be there yet.
        await frame();
        await new Promise((resolve) => setTimeout(resolve, 0));
        const below = summary.getBoundingClientRect().bottom + 30;
        return [...document.querySelectorAll('[data-category="note"] .item-row')]
          .filter((row) => row.getBoundingClientRect().top < below + 400 && row.getBoundingClientRect().bottom > below)
          .map((row) => row.querySelector('strong').textContent);
      });
      assert.deepEqual(shown.slice(0, 3), [titleAt(9), titleAt(19), titleAt(29)]);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('the narrow list comes back at the row it was left at', async () => {
    const s = await openVault({ entries, viewport: NARROW });
    const { page } = s;
    try {
      await page.click('.category-row[data-filter="all"]');
      const target = entries[300];
      const y = await page.evaluate(async (id) => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        for (let top = 0; !document.querySelector(`[data-item="${id}"]`); top += 2000) {
          window.scrollTo(0, top);
          await frame();
        }
        const row = document.querySelector(`[data-item="${id}"]`);
        row.scrollIntoView({ block: 'center' });
        await frame();
        return row.getBoundingClientRect().top + 10;
      }, target.id);
      await page.click(`[data-item="${target.id}"]`);
      await settled(page);
      assert.equal(await page.textContent('.detail-identity h2'), target.title);
      await page.click('.mobile-back');
      await settled(page);
      assert.deepEqual(await rowsUnder(page, [[100, y]]), [target.title]);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
