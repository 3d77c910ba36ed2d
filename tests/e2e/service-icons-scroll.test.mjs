// Website logos in a list far longer than the window: the background warming asks the hosts of the
// list from the top, a bounded number per drawing, and every other logo is asked for only when its row
// is scrolled into view. Rows that the windowed list draws around the view, or keeps drawn at the
// list's end, ask for nothing until they are shown.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { ICON_DOMAIN, answeredHosts, iconFixture, startIconServer } from './icon-server.mjs';
import { assertClean, item, openVault } from './vault-session.mjs';

const skip = await pageMissing();
const COUNT = 300;
// The warming's bound per drawing of the workspace.
const PREFETCH = 96;
const hostAt = (n) => `site${n}.${ICON_DOMAIN}`;
// Titles sort in the order of their numbers, so list position n shows host n.
const entries = Array.from({ length: COUNT }, (_, n) =>
  item(n + 1, `Site ${String(n).padStart(3, '0')}`, { type: 'login', fields: {}, url: `https://${hostAt(n)}/` }));
const indexOf = (host) => Number(/^site(\d+)\./.exec(host)[1]);

// The list positions of the rows in the list pane's view, once each of their badges holds its logo.
function logosInView(page) {
  return page.evaluate(async () => {
    const pane = document.querySelector('.item-list-pane').getBoundingClientRect();
    const shown = () =>
      [...document.querySelectorAll('#item-list .item-row')].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.height > 0 && box.bottom > pane.top && box.top < pane.bottom;
      });
    const ready = (row) => row.querySelector('.service-badge[data-icon-ready] img.service-logo')?.complete;
    for (let rows = shown(); !rows.length || !rows.every(ready); rows = shown()) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return shown().map((row) => Number(row.querySelector('strong').textContent.slice(5)));
  });
}

const scrollToRow = (page, row) =>
  page.evaluate((at) => {
    const height = document.querySelector('#item-list .swipe-item').getBoundingClientRect().height;
    document.querySelector('.item-list-pane').scrollTop = at * height;
  }, row);

describe('service icons in a long list', { skip }, () => {
  test('logos arrive for the rows scrolled into view, and for no row never shown', async () => {
    const routes = {};
    const body = await iconFixture('png-64x32.png');
    for (let n = 0; n < COUNT; n += 1) routes[`${hostAt(n)}/apple-touch-icon.png`] = { status: 200, body };
    const server = await startIconServer(routes);
    const s = await openVault({ entries, prepare: server.pointAt });
    const { page } = s;
    try {
      await page.click('.sidebar [data-filter="all"]');
      await page.click('#toggle-categories');
      assert.equal(await page.textContent('#list-count'), `${COUNT} items`);
      const top = await logosInView(page);
      assert.equal(top[0], 0);

      // Before any scroll: the warming walked the list from its top, so the asked hosts are the first
      // ones in list order, a whole number of warmings of 96 at most, with the rows in view among them.
      const warmed = (await answeredHosts(page)).map(indexOf).sort((a, b) => a - b);
      assert.deepEqual(warmed, warmed.map((_, n) => n), 'the first hosts of the list, in order');
      assert.equal(warmed.length % PREFETCH, 0, `whole warmings (${warmed.length})`);
      assert.ok(warmed.length <= 2 * PREFETCH && top.every((n) => n < warmed.length));

      // Each scroll brings rows the warming never reached: their logos come, and only theirs.
      let asked = new Set(warmed);
      const shown = new Set(top);
      for (const row of [215, 260]) {
        await scrollToRow(page, row);
        const inView = await logosInView(page);
        assert.ok(inView.length > 3 && inView.every((n) => n >= row - 2 && !asked.has(n)), `rows in view at ${row}: ${inView}`);
        for (const n of inView) shown.add(n);
        const now = new Set((await answeredHosts(page)).map(indexOf));
        const added = [...now].filter((n) => !asked.has(n)).sort((a, b) => a - b);
        const first = Math.min(...inView);
        const last = Math.max(...inView);
        assert.ok(
          added.every((n) => n >= first - 2 && n <= last + 2),
          `asked at ${row}: ${added}, in view ${first} to ${last}; the rows drawn around the view ask nothing`,
        );
        asked = now;
      }
      assert.ok(!asked.has(COUNT - 1), 'the last row, always drawn, is never asked while out of view');
      // The server may still be reporting its last requests: what it saw so far is all asked.
      const visited = server.requests.map((request) => indexOf(request.host));
      assert.ok(visited.every((n) => asked.has(n)), 'the native side visits only the sites asked for');
      assert.ok([...shown].every((n) => asked.has(n)));
      await assertClean(s);
    } finally {
      const ended = await Promise.allSettled([s.close(), server.close()]);
      const failed = ended.find((outcome) => outcome.status === 'rejected');
      if (failed) throw failed.reason;
    }
  });
});
