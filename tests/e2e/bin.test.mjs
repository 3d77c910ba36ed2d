// The bin: its day texts as the page's clock moves, the clean-up after the next unlock, what the page
// says when bin actions meet a running save, and the question that deleting asks without a bin.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import {
  PASSWORD, assertClean, item, movePageClock, openVault, pausePageClock, recordLockHolder, storedData, vaultReader, waitForSave, waitForToast,
} from './vault-session.mjs';

const skip = await pageMissing();
const DAY = 86400000;
const NOT_SAVED = 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.';
const view = (entry) => ({ title: entry.title, favorite: entry.favorite, inBin: typeof entry.deletedAt === 'string' });

describe('the bin', { skip }, () => {
  let reader;
  before(() => {
    reader = vaultReader();
  });
  after(() => reader?.close());

  test('counts down 30, 1 and 0 days as the page clock moves, and empties itself after the next unlock', async () => {
    const deleted = Date.now() - 60000;
    const entries = [item(1, 'Blijft'), item(2, 'Oude printer', { deletedAt: new Date(deleted).toISOString() })];
    const s = await openVault({ entries, pageClock: true });
    const { page, host, app } = s;
    const subtitle = () => page.textContent('#item-list .item-row .item-summary span');
    const banner = () => page.textContent('.bin-banner-text span');
    const showBin = async () => {
      await page.click('.sidebar [data-filter="all"]');
      await page.click('.sidebar [data-filter="bin"]');
      await page.click(`[data-item="${entries[1].id}"]`);
    };
    try {
      // Nothing has expired: the clean-up two seconds after the unlock saves nothing.
      await page.clock.runFor(2500);
      assert.ok(!app.calls.includes('encrypt_entries'), 'a bin with nothing expired causes no save');

      await showBin();
      assert.equal(await subtitle(), 'nog 30 dagen');
      assert.match(await banner(), /^Verwijderd op \d{1,2} \w+ \d{4} · nog 30 dagen$/);
      assert.equal(await page.textContent('#nav-bin-count'), '1');

      await movePageClock(page, deleted + 29 * DAY + 3600000);
      await showBin();
      assert.equal(await subtitle(), 'nog 1 dag');
      assert.match(await banner(), / · nog 1 dag$/);

      await movePageClock(page, deleted + 30 * DAY);
      await showBin();
      assert.equal(await subtitle(), 'verdwijnt bij de volgende opruiming');
      assert.match(await banner(), / · verdwijnt bij de volgende opruiming$/);
      assert.equal((await reader.read(host)).length, 2, 'an expired item stays while the vault stays open');

      const before = await storedData(host);
      await page.click('.lock-shortcut');
      await page.click('[data-action="show-password"]');
      await page.fill('#master', PASSWORD);
      await page.click('.auth-submit');
      await page.waitForSelector('.workspace');
      await page.clock.runFor(2500);
      await waitForSave(host, before);
      assert.deepEqual((await reader.read(host)).map(view), [{ title: 'Blijft', favorite: false, inBin: false }]);
      await page.waitForFunction(() => document.querySelector('#nav-bin-count')?.textContent === '');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('undo, restore and confirm pressed while a save runs say it was not saved yet, and work after it', async () => {
    const entries = [
      item(1, 'Archiefkast'),
      item(2, 'Bureaulamp'),
      item(3, 'Typemachine', { deletedAt: new Date(Date.now() - DAY).toISOString() }),
    ];
    const s = await openVault({ entries, pageClock: true });
    const { page, host } = s;
    const holder = await recordLockHolder(host);
    try {
      await page.fill('#search', 'Archief');
      await page.click(`[data-item="${entries[0].id}"]`);
      let before = await storedData(host);
      // The undo toast stays until its button is pressed below, however long a loaded machine takes.
      await pausePageClock(page);
      await page.click('[data-action="delete"]');
      await waitForSave(host, before);
      await waitForToast(page, 'Verplaatst naar Recent verwijderd.');

      // A favourite mark that cannot be written yet keeps the page's one save running.
      await holder.hold();
      await page.fill('#search', 'Bureau');
      await page.click(`[data-item="${entries[1].id}"]`);
      await page.click('[data-action="favorite"]');
      await page.click('#toast .toast-action');
      await page.clock.resume();
      await waitForToast(page, NOT_SAVED);

      await page.click('.sidebar [data-filter="bin"]');
      await page.click(`[data-item="${entries[0].id}"]`);
      await page.click('[data-action="bin-restore"]');
      await waitForToast(page, NOT_SAVED);
      await page.click('[data-action="bin-delete"]');
      await page.click('#forgood-confirm');
      assert.equal(await page.textContent('#forgood-error'), NOT_SAVED);
      assert.equal(await page.isVisible('#modal'), true, 'the question stays open');
      await page.keyboard.press('Escape');

      before = await storedData(host);
      await holder.release();
      await waitForSave(host, before);
      // A save from the live items writes them first, then the bin, newest deletion first.
      assert.deepEqual((await reader.read(host)).map(view), [
        { title: 'Bureaulamp', favorite: true, inBin: false },
        { title: 'Archiefkast', favorite: false, inBin: true },
        { title: 'Typemachine', favorite: false, inBin: true },
      ]);

      before = await storedData(host);
      await page.click('[data-action="bin-restore"]');
      await waitForToast(page, 'Teruggezet.');
      await waitForSave(host, before);
      assert.deepEqual((await reader.read(host)).map(view)[1], { title: 'Archiefkast', favorite: false, inBin: false });
      assert.equal(await page.$(`#item-list [data-item="${entries[0].id}"]`), null, 'the restored item leaves the bin list');

      before = await storedData(host);
      await page.click('[data-action="bin-empty"]');
      assert.match(await page.textContent('#modal .modal-intro'), /^Wil je alle 1 items in Recent verwijderd voorgoed verwijderen\?/);
      await page.click('#forgood-confirm');
      await waitForToast(page, 'Prullenbak geleegd.');
      await waitForSave(host, before);
      assert.deepEqual((await reader.read(host)).map((entry) => entry.title), ['Bureaulamp', 'Archiefkast']);
      await assertClean(s);
    } finally {
      await holder.release().catch(() => {});
      holder.close();
      await s.close();
    }
  });

  test('a version-4 vault has no bin: deleting asks first and removes for good', async () => {
    const manifest = JSON.parse(await readFile(new URL('../fixtures/envelopes/manifest.json', import.meta.url), 'utf8'));
    const fixture = manifest.find((entry) => entry.name === 'v4-derived');
    const envelope = JSON.parse(await readFile(new URL('../fixtures/envelopes/v4-derived.json', import.meta.url), 'utf8'));
    const s = await openVault({ envelope, password: fixture.password });
    const { page, host } = s;
    const holder = await recordLockHolder(host);
    const [first, second] = fixture.entries;
    try {
      assert.equal(await page.$('[data-filter="bin"]'), null, 'no bin in the navigation');
      assert.equal(await page.$('[data-action="mobile-bin"]'), null);
      await page.fill('#search', first.title);
      await page.click(`[data-item="${first.id}"]`);
      let before = await storedData(host);
      await holder.hold();
      await page.click('[data-action="favorite"]');
      await page.click('[data-action="delete"]');
      assert.equal(await page.textContent('#modal-title'), 'Dit item loslaten?');
      await page.click('#confirm-delete');
      assert.equal(await page.textContent('#delete-error'), NOT_SAVED);
      await holder.release();
      await waitForSave(host, before);

      before = await storedData(host);
      await page.click('#confirm-delete');
      await waitForToast(page, 'Het item is verwijderd.');
      await waitForSave(host, before);
      const record = JSON.parse(await readFile(`${host.dataDir}/vault.json`, 'utf8'));
      assert.equal(record.envelope.version, 4);
      const stored = await reader.read(host, fixture.password);
      assert.deepEqual(stored.map((entry) => entry.id), [second.id]);
      assert.ok(!Object.hasOwn(stored[0], 'deletedAt'));
      await assertClean(s);
    } finally {
      await holder.release().catch(() => {});
      holder.close();
      await s.close();
    }
  });
});
