// The page behind the one dialog: blurred from the first frame the dialog is drawn in, whichever
// feature opened it, and sharp again however it closed; the narrow layout's fixed bars stay where they
// stood while the page behind is blurred.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { NARROW, assertClean, item, openVault, settled } from './vault-session.mjs';

const skip = await pageMissing();

// What the page shows in the first animation frame after a click on `selector`: the dialog's state
// and the filter on the page behind it.
function firstFrame(page, selector) {
  return page.evaluate(
    (target) =>
      new Promise((resolve) => {
        document.querySelector(target).click();
        requestAnimationFrame(() =>
          resolve({
            open: document.querySelector('#modal').open,
            filter: getComputedStyle(document.querySelector('#app')).filter,
            backdrop: getComputedStyle(document.querySelector('#modal'), '::backdrop').backdropFilter,
          }),
        );
      }),
    selector,
  );
}

const pageFilter = (page) => page.evaluate(() => getComputedStyle(document.querySelector('#app')).filter);

// Each way in, by the module that opens the dialog (with what is clicked first, and what shows it
// open), and each way out.
const OPENERS = [
  ['the type picker', null, '.add-item', '[data-pick-type="login"]'],
  ['the editor of an item', '[data-item]', '[data-action="edit"]', '#entry-title'],
  ['the generator', null, '[data-action="generator"]', '[data-action="copy-generated"]'],
];
const CLOSERS = [
  ['the Escape key', (page) => page.keyboard.press('Escape')],
  ['its close button', (page) => page.click('#modal .icon-button[data-action="close-modal"]')],
  ['a click on the backdrop', (page) => page.mouse.click(4, 4)],
  ['the page closing it itself', (page) => page.evaluate(() => document.querySelector('#modal').close())],
];

describe('the page behind the dialog', { skip }, () => {
  test('is blurred while the dialog is open and sharp once it is closed', async () => {
    const s = await openVault({ entries: [item(1, 'Bank van de Stad')] });
    const { page } = s;
    try {
      assert.equal(await pageFilter(page), 'none', 'a page without a dialog is sharp');
      for (const [opener, first, open, shown] of OPENERS) {
        for (const [closer, close] of CLOSERS) {
          const what = `${opener}, closed by ${closer}`;
          // The list's groups start closed: the row is chosen as the list's own click handler sees it.
          if (first) await page.evaluate((row) => document.querySelector(row).click(), first);
          if (first) await page.waitForSelector(open);
          const frame = await firstFrame(page, open);
          assert.deepEqual(frame, { open: true, filter: 'blur(5px)', backdrop: 'none' }, `${what}: the first frame`);
          await page.waitForSelector(shown);
          await close(page);
          await page.waitForFunction(() => !document.querySelector('#modal').open);
          assert.equal(await pageFilter(page), 'none', `${what}: the page after it`);
        }
      }
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  // A filter makes the page the frame of the boxes fixed in it: the narrow layout's bars would leave
  // the window's edges, with the list scrolled or not.
  test("leaves the narrow layout's bars at the window's edges", async () => {
    const entries = Array.from({ length: 40 }, (_, n) => item(n + 1, `Item ${String(n + 1).padStart(2, '0')}`));
    const s = await openVault({ entries, viewport: NARROW });
    const { page } = s;
    const bars = () =>
      page.evaluate(() =>
        ['.topbar', '.mobile-navigation'].map((selector) => {
          const box = document.querySelector(selector).getBoundingClientRect();
          return [selector, box.top, box.bottom, box.left, box.right];
        }),
      );
    try {
      await page.click('.category-row[data-filter="all"]');
      await settled(page);
      for (const y of [0, 300, 100000]) {
        const scrolled = await page.evaluate((to) => {
          window.scrollTo(0, to);
          return window.scrollY;
        }, y);
        if (y) assert.ok(scrolled > 0, 'the list scrolls');
        const before = await bars();
        assert.equal((await firstFrame(page, '[data-action="add"]')).filter, 'blur(5px)');
        await page.waitForSelector('[data-pick-type="login"]');
        assert.deepEqual(await bars(), before, `scrolled to ${scrolled}`);
        assert.equal(await page.evaluate(() => window.scrollY), scrolled);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.querySelector('#modal').open);
      }
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
