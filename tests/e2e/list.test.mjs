// The list's groups, type filter and counts, and the pages of the narrow layout with their scroll
// memory, including a change of width in between.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { NARROW, WIDE, assertClean, item, openVault, settled } from './vault-session.mjs';

const skip = await pageMissing();

const entries = [
  item(1, 'Bank', { favorite: true }),
  item(2, 'Werkmail', { type: 'email', fields: { imapHost: 'imap.example' } }),
  item(3, 'Webserver', { type: 'server', fields: { host: 'srv.example' } }),
  item(4, 'Back-upserver', { type: 'server', fields: { host: 'backup.example' } }),
  item(5, 'Oude router', { type: 'router', fields: {}, deletedAt: new Date().toISOString() }),
  ...Array.from({ length: 24 }, (_, n) => item(10 + n, `Login ${String(n).padStart(2, '0')}`)),
];

describe('the list', { skip }, () => {
  test('groups by type when wide, closed after unlocking, and follows the type filter', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    const groups = () => page.$$eval('#item-list details', (all) => all.map((group) => [group.dataset.category, group.open]));
    try {
      assert.deepEqual(await groups(), [['login', false], ['server', false], ['email', false]]);
      assert.equal(await page.textContent('#toggle-categories'), 'Alles uitklappen');
      assert.deepEqual(
        await page.$$eval('.sidebar [data-type-count]', (spans) => spans.map((span) => [span.dataset.typeCount, span.textContent]).filter(([, n]) => n !== '0')),
        [['login', '25'], ['server', '2'], ['email', '1']],
      );
      assert.equal(await page.textContent('#nav-all-count'), '28');
      assert.equal(await page.textContent('#nav-favorites-count'), '1');
      assert.equal(await page.textContent('#nav-bin-count'), '1');
      await page.click('#toggle-categories');
      assert.deepEqual((await groups()).map(([, open]) => open), [true, true, true]);
      assert.equal(await page.textContent('#toggle-categories'), 'Alles inklappen');

      // Opening an item from a search and clearing the search keeps it selected, with its group open.
      await page.click('#toggle-categories');
      await page.fill('#search', 'backup');
      await page.click(`[data-item="${entries[3].id}"]`);
      await page.fill('#search', '');
      assert.deepEqual(await groups(), [['login', false], ['server', true], ['email', false]]);
      assert.equal(await page.getAttribute('.item-row.selected', 'data-item'), entries[3].id);
      // Closing the shown item's group empties the details.
      await page.click('[data-category="server"] summary');
      await page.waitForSelector('#item-detail .empty-detail');
      assert.equal(await page.$('.item-row.selected'), null);

      await page.click('#type-filter-trigger');
      assert.equal(await page.textContent('#modal-title'), 'Open een lade.');
      await page.click('[data-pick-type="server"]');
      await settled(page);
      assert.equal(await page.textContent('#list-label'), 'SERVERS');
      assert.equal(await page.textContent('#list-count'), '2 items');
      assert.equal(await page.textContent('#type-filter-trigger span'), 'Server');
      assert.deepEqual(await groups(), [['server', true]]);
      assert.equal(await page.getAttribute('.sidebar [data-type-filter="server"]', 'class'), 'nav-item active');
      await page.click('#type-filter-trigger');
      await page.click('[data-pick-all]');
      assert.equal(await page.textContent('#list-label'), 'ALLE ITEMS');

      // A narrower window flattens the list and keeps the selection; wider groups it again.
      await page.click('.sidebar [data-filter="favorites"]');
      await page.click('#toggle-categories');
      await page.click(`[data-item="${entries[0].id}"]`);
      await page.setViewportSize(NARROW);
      await page.waitForFunction(() => !document.querySelector('#item-list details'));
      assert.equal(await page.textContent('.detail-identity h2'), 'Bank');
      await page.setViewportSize(WIDE);
      await page.waitForSelector('#item-list details');
      assert.equal(await page.getAttribute('.item-row.selected', 'data-item'), entries[0].id);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('narrow pages: categories, list, item and back, with the list\'s scroll position kept', async () => {
    const s = await openVault({ entries, viewport: NARROW });
    const { page } = s;
    const view = () => page.getAttribute('.workspace', 'data-mobile-view');
    const title = () => page.textContent('#workspace-title');
    try {
      assert.equal(await view(), 'categories');
      assert.equal(await title(), 'Categorieën');
      assert.deepEqual(
        await page.$$eval('.category-panel > .category-row', (rows) => rows.map((row) => row.querySelector('span').textContent)),
        ['Alle items', 'Logins', 'Servers', 'E-mailaccounts'],
      );
      await page.click('.category-row[data-type-filter="login"]');
      await settled(page);
      assert.equal(await view(), 'list');
      assert.equal(await page.textContent('#mobile-back-title'), 'Logins');
      // Scrolled and tapped in one go, so that nothing scrolls the row into view in between.
      const scrolled = await page.evaluate((id) => {
        window.scrollTo(0, 900);
        const at = window.scrollY;
        document.querySelector(`[data-item="${id}"]`).click();
        return at;
      }, entries[20].id);
      assert.ok(scrolled > 500);
      await settled(page);
      assert.equal(await view(), 'detail');
      assert.equal(await page.evaluate(() => window.scrollY), 0);
      assert.equal(await page.getAttribute('.mobile-back', 'aria-label'), 'Terug naar Logins');
      await page.click('.mobile-back');
      await settled(page);
      assert.equal(await view(), 'list');
      assert.equal(await page.evaluate(() => window.scrollY), scrolled);
      await page.click('.mobile-back');
      await settled(page);
      assert.equal(await view(), 'categories');
      await page.click('[data-action="mobile-bin"]');
      await settled(page);
      assert.equal(await page.textContent('#mobile-back-title'), 'Verwijderd');
      assert.equal(await page.getAttribute('[data-action="mobile-bin"]', 'class'), 'active');
      assert.equal(await page.textContent('#item-list .item-summary span'), 'nog 30 dagen');
      await page.click('[data-action="mobile-categories"]');
      await settled(page);
      assert.equal(await view(), 'categories');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  // The bin's list slides in over the list it replaces. A row pressed while it moves, and let go once
  // it has come to rest, was let go over another element: the click went to the columns around both.
  // The slide stands still a quarter of the way while the row is pressed, so the press and the release
  // meet the two places every time.
  test('a row pressed while its list slides in and let go where the pointer went down opens that row', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    // The slide of the list's panel, paused at `at` (a share of its length) or run to its end.
    const slide = (at) =>
      page.evaluate((share) => {
        const animation = document.getAnimations().find((running) => running.effect?.target?.classList.contains('archive-panel'));
        if (!animation) return false;
        if (share === null) {
          animation.finish();
        } else {
          animation.pause();
          animation.currentTime = animation.effect.getTiming().duration * share;
        }
        return true;
      }, at);
    const openBin = async () => {
      await page.evaluate(() => document.querySelector('.sidebar [data-filter="all"]').click());
      await slide(null);
      await page.evaluate(() => document.querySelector('.sidebar [data-filter="bin"]').click());
    };
    const middle = async (selector) => {
      const box = await page.locator(selector).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const row = `[data-item="${entries[4].id}"]`;
    try {
      await openBin();
      assert.equal(await slide(0.25), true);
      const point = await middle(row);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await slide(null);
      const under = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('[data-item]') ?? null, point);
      assert.equal(under, null, 'the row has moved away from the pointer');
      await page.mouse.up();
      await page.waitForSelector('#item-detail .detail-identity');
      assert.equal(await page.textContent('.detail-identity h2'), 'Oude router');
      assert.equal(await page.getAttribute('.item-row.selected', 'data-item'), entries[4].id);

      // A pointer moved away from the row before it comes up lets the press go, as anywhere.
      await openBin();
      await slide(null);
      const start = await middle(row);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x, start.y + 200, { steps: 4 });
      await page.mouse.up();
      await s.app.settled();
      assert.equal(await page.$('#item-detail .detail-identity'), null);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
