// The details of an item: copying a secret to the host's clipboard, links that are safe to follow,
// outside text kept as text, secrets hidden again; and the motion's page copies and swipe actions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing, pausePageClock, until } from './harness.mjs';
import { NARROW, assertClean, item, ok, openVault, settled, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();
const MASK = '•••• •••• •••• ••••';
const HOSTILE = '<img src=x onerror="window.__owned=1">';

const entries = [
  item(1, 'Bank van de Stad', {
    username: 'anna@stad.example',
    password: 'Gr0te-Kl0k!',
    url: 'www.Bank.example/login',
    favorite: true,
    extraFields: [{ id: '0f9e8d7c-6b5a-4c3d-8e1f-0a1b2c3d4e5f', label: 'Pincode', value: '4321', secret: true }],
  }),
  item(2, 'Verdacht adres', { url: 'javascript:window.__owned=1' }),
  item(3, HOSTILE, { username: HOSTILE, notes: HOSTILE }),
];
const show = async (page, entry) => {
  await page.fill('#search', entry.title.slice(0, 8));
  await page.click(`[data-item="${entry.id}"]`);
  await page.waitForSelector('#item-detail .detail-identity');
};

describe('details', { skip }, () => {
  test('a copied secret reaches the host clipboard as a secret; the field stays hidden', async () => {
    const s = await openVault({ entries });
    const { page, host } = s;
    try {
      await show(page, entries[0]);
      const password = '.detail-field:has(> .field-label:text-is("Wachtwoord"))';
      assert.equal(await page.textContent(`${password} .secret-value`), MASK);
      await page.click(`${password} [data-action="copy-field"]`);
      await waitForToast(page, 'Tijdelijk gekopieerd. Deze kopie wordt na één minuut gewist.');
      const held = ok(await host.clipboard());
      assert.deepEqual({ secret: held.secret, text: held.text }, { secret: true, text: 'Gr0te-Kl0k!' });
      assert.equal(await page.textContent(`${password} .secret-value`), MASK, 'copying reveals nothing');
      // An extra field's secret goes the same road.
      await page.click('.detail-field:has(> .field-label:text-is("Pincode")) [data-action="copy-field"]');
      await until(async () => ok(await host.clipboard()).text === '4321', 'the extra field never reached the clipboard');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a javascript: address stays text; a bare domain becomes an https link without opener or referrer', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    try {
      await show(page, entries[1]);
      const field = '.detail-field:has(> .field-label:text-is("Website"))';
      assert.equal(await page.$(`${field} a`), null);
      assert.equal(await page.textContent(`${field} .field-value > span`), 'javascript:window.__owned=1');

      await show(page, entries[0]);
      const link = await page.$eval(`${field} a`, (anchor) => ({
        href: anchor.getAttribute('href'),
        target: anchor.target,
        rel: anchor.rel,
        referrerPolicy: anchor.referrerPolicy,
        text: anchor.textContent,
      }));
      assert.deepEqual(link, {
        href: 'https://www.bank.example/login',
        target: '_blank',
        rel: 'noopener noreferrer',
        referrerPolicy: 'no-referrer',
        text: 'bank.example',
      });
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('outside text shows as its characters in the list, the details and the editor', async () => {
    const s = await openVault({ entries });
    const { page } = s;
    try {
      await show(page, entries[2]);
      assert.equal(await page.textContent('.item-row.selected strong'), HOSTILE);
      assert.equal(await page.textContent('.detail-identity h2'), HOSTILE);
      assert.equal(await page.textContent('.notes-section p'), HOSTILE);
      await page.click('[data-action="edit"]');
      assert.equal(await page.inputValue('#entry-title'), HOSTILE);
      assert.equal(await page.inputValue('#entry-username'), HOSTILE);
      await page.keyboard.press('Escape');
      assert.equal(await page.$$eval('img[src="x"]', (found) => found.length), 0);
      assert.equal(await page.evaluate(() => window.__owned), undefined);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a revealed secret hides again after 20 seconds, on Escape and on every navigation', async () => {
    const s = await openVault({ entries, pageClock: true });
    const { page } = s;
    const shown = () => page.$$eval('.secret-value', (values) => values.map((value) => value.textContent));
    try {
      await show(page, entries[0]);
      // The reveal's timer moves only with the test's steps, never with the time a loaded machine
      // takes between them.
      await pausePageClock(page);
      await page.click('[data-action="reveal-field"][data-field="password"]');
      assert.deepEqual(await shown(), ['Gr0te-Kl0k!', MASK]);
      assert.equal(await page.getAttribute('[data-action="reveal-field"][data-field="password"]', 'aria-pressed'), 'true');
      await page.clock.runFor(19000);
      await page.click('[data-action="reveal-field"][data-field="extra-0f9e8d7c-6b5a-4c3d-8e1f-0a1b2c3d4e5f"]');
      await page.clock.runFor(19000);
      assert.deepEqual(await shown(), ['Gr0te-Kl0k!', '4321'], 'the timer counts from the last reveal');
      await page.clock.runFor(1500);
      assert.deepEqual(await shown(), [MASK, MASK]);
      await page.clock.resume();
      await page.click('[data-action="reveal-field"][data-field="password"]');
      await page.keyboard.press('Escape');
      assert.deepEqual(await shown(), [MASK, MASK]);
      await page.click('[data-action="reveal-field"][data-field="password"]');
      await page.click('.sidebar [data-filter="favorites"]');
      await page.click('#toggle-categories');
      await page.click(`[data-item="${entries[0].id}"]`);
      assert.deepEqual(await shown(), [MASK, MASK]);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});

describe('motion', { skip }, () => {
  test('a page copy masks secrets, empties inputs and shares no id with the live page', async () => {
    const s = await openVault({ entries, viewport: NARROW });
    const { page } = s;
    try {
      await page.click('.category-row[data-filter="all"]');
      await page.fill('#search', 'Bank');
      await page.click(`[data-item="${entries[0].id}"]`);
      await page.click('[data-action="reveal-field"][data-field="password"]');
      // The slide's copy exists for a moment only: it is read in the same task that starts it.
      const copy = await page.evaluate(() => {
        document.querySelector('[data-action="mobile-back"]').click();
        const layer = document.querySelector('.navigation-snapshot');
        const live = new Set([...document.querySelectorAll('[id]')].filter((node) => !layer.contains(node)).map((node) => node.id));
        const ids = [...layer.querySelectorAll('[id]')].map((node) => node.id);
        const references = [...layer.querySelectorAll('[fill^="url(#"]')].map((node) => node.getAttribute('fill').slice(5, -1));
        return {
          secrets: [...layer.querySelectorAll('.secret-value')].map((node) => [node.textContent, node.classList.contains('revealed')]),
          values: [...layer.querySelectorAll('input, textarea')].map((node) => node.value + (node.getAttribute('value') ?? '')),
          shared: ids.filter((id) => live.has(id)),
          outsideSvg: [...layer.querySelectorAll('[id]')].filter((node) => !node.closest('svg')).length,
          unresolved: references.filter((id) => !layer.querySelector(`[id="${id}"]`)).length,
          pictures: layer.querySelectorAll('.antique-icon').length,
          clear: layer.textContent.includes('Gr0te-Kl0k!'),
        };
      });
      assert.deepEqual(copy.secrets, [[MASK, false], [MASK, false]]);
      assert.equal(copy.clear, false);
      assert.ok(copy.values.every((value) => value === ''), 'inputs emptied');
      assert.deepEqual(copy.shared, []);
      assert.equal(copy.outsideSvg, 0);
      assert.ok(copy.pictures > 0 && copy.unresolved === 0, 'the copy\'s pictures keep their gradients');
      await page.waitForFunction(() => !document.querySelector('.navigation-snapshot'));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a sideways drag reveals a row\'s delete button; a tap on the open row closes it; Escape too', async () => {
    // The click that ends a drag is swallowed for 450 ms; the page clock lets the test wait that out.
    const s = await openVault({ entries, viewport: NARROW, pageClock: true });
    const { page } = s;
    const row = `.swipe-item:has([data-item="${entries[1].id}"])`;
    const drag = async (dx) => {
      const box = await page.locator(`${row} .item-row`).boundingBox();
      const [x, y] = [box.x + box.width - 40, box.y + box.height / 2];
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 6; i += 1) await page.mouse.move(x + (dx * i) / 6, y);
      await page.mouse.up();
    };
    const state = () => page.$eval(row, (node) => ({
      open: node.classList.contains('is-swiped'),
      disabled: node.querySelector('.swipe-delete').disabled,
      hidden: node.querySelector('.swipe-delete').getAttribute('aria-hidden'),
    }));
    try {
      await page.click('.category-row[data-filter="all"]');
      await settled(page);
      await drag(-43);
      assert.deepEqual(await state(), { open: false, disabled: true, hidden: 'true' }, '43px springs back');
      await drag(-60);
      assert.deepEqual(await state(), { open: true, disabled: false, hidden: 'false' });
      assert.equal(await page.getAttribute('.workspace', 'data-mobile-view'), 'list', 'the drag opened no item');
      await page.clock.runFor(500);
      await page.click(`${row} .item-row`);
      assert.deepEqual(await state(), { open: false, disabled: true, hidden: 'true' });
      assert.equal(await page.getAttribute('.workspace', 'data-mobile-view'), 'list', 'the tap closed the row only');
      await drag(-70);
      await page.keyboard.press('Escape');
      assert.equal((await state()).open, false);
      await drag(-70);
      await page.clock.runFor(500);
      await page.click(`${row} .swipe-delete`);
      await waitForToast(page, 'Verplaatst naar Recent verwijderd.');
      assert.equal(await page.$(`[data-item="${entries[1].id}"]`), null);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('under reduced motion pages change without copies and the sign-in screen goes at once', async () => {
    const s = await openVault({ entries, viewport: NARROW });
    const { page } = s;
    try {
      await page.emulateMedia({ reducedMotion: 'reduce' });
      const copies = await page.evaluate(() => {
        document.querySelector('.category-row[data-filter="all"]').click();
        const first = document.querySelectorAll('.navigation-snapshot').length;
        document.querySelector('[data-item]').click();
        return first + document.querySelectorAll('.navigation-snapshot').length;
      });
      assert.equal(copies, 0);
      await page.click('.lock-shortcut');
      await page.click('[data-action="show-password"]');
      await page.fill('#master', 'koperen lamp in de werkkamer');
      const curtains = await page.evaluate(async () => {
        document.querySelector('.auth-submit').click();
        while (!document.querySelector('.workspace')) await new Promise((resolve) => setTimeout(resolve, 10));
        return document.querySelectorAll('.unlock-curtain').length;
      });
      assert.equal(curtains, 0);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
