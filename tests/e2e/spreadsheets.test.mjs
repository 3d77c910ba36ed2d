// Spreadsheets on the page against the real host: the export shows the plaintext warning before any
// file is written and then saves the workbook through the dialog; the import shows its preview (eight
// titles and the rest counted), counts look-alikes of the vault's items (the bin included), appends
// the items as new ones, and refuses a vault that would pass 2,000 items.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pageMissing, startTesthost, toastCount } from './harness.mjs';
import { NARROW, PASSWORD, WIDE, assertClean, clickBetweenLooks, item, ok, openVault, settled, storedData, vaultReader, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();
const SAVED = 'Excel-export bewaard. Het bestand bevat leesbare geheimen.';
const ADDED = 'Je Excel-items zijn toegevoegd.';
const TOO_MANY = 'Je kluis kan maximaal 2.000 items bevatten.';

const nineItems = Array.from({ length: 9 }, (_, i) =>
  item(100 + i, `Import ${i + 1}`, { type: 'login', fields: {}, username: `gebruiker${i + 1}`, url: 'https://import.example', password: `Wacht-${i}` }),
);
// The same type, title, username and url as the first imported item, in the bin (recently, so that
// the bin keeps it).
const binnedAt = new Date().toISOString();
const lookalike = { ...nineItems[0], id: '5a0c3f1e-8b2d-4e6f-9a1c-000000000900', password: 'anders', deletedAt: binnedAt };
const ownItems = [item(1, 'Bank van de Stad', { type: 'login', fields: {}, username: 'anna@stad.example', password: 'Gr0te-Kl0k!' }), lookalike];

const modalTitle = (page) => page.textContent('#modal[open] #modal-title');
const sent = (app, command) => app.replies.filter((entry) => entry.command === command).length;

let folder;
let workbook;
let reader;

// The workbook to import, exported by a host of its own from a vault of nine items.
before(async () => {
  if (skip) return;
  folder = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-spreadsheets-'));
  reader = vaultReader();
  const other = await startTesthost();
  try {
    const created = ok(await other.call('create_vault', { passphrase: PASSWORD }));
    const envelope = ok(await other.call('encrypt_entries', { sessionId: created.key, kdf: created.envelope.kdf, entries: nineItems, base: created.envelope }));
    ok(await other.call('write_record', { record: { envelope, meta: {}, archives: [] }, expectedData: null }));
    workbook = path.join(folder, 'negen.xlsx');
    await other.control('dialog', { answer: workbook });
    assert.deepEqual(ok(await other.call('export_file', { sessionId: created.key, kind: 'excel', archiveIndex: null, archivePassword: null })), { saved: true });
  } finally {
    await other.close();
  }
});

after(async () => {
  reader?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

async function openExchange(page, narrow) {
  await page.click(narrow ? '.mobile-navigation [data-action="settings"]' : '.sidebar [data-action="settings"]');
  await page.waitForSelector('.settings-panel [data-action="excel"]');
  await page.click('.settings-panel [data-action="excel"]');
  await page.waitForSelector('#modal[open] #excel-export');
  assert.equal(await modalTitle(page), 'Excel-uitwisseling');
}

describe('spreadsheets', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;

    test(`the export warns first and then saves the workbook through the dialog, at ${size}`, async () => {
      const s = await openVault({ entries: ownItems, viewport, pageClock: true });
      const { page, app, host } = s;
      try {
        await openExchange(page, narrow);
        await settled(page);
        await app.screenshot(`spreadsheets-${size}`);

        await page.click('#excel-export');
        await page.waitForSelector('#modal[open] #excel-confirm');
        assert.equal(await modalTitle(page), 'Leesbare gegevens exporteren?');
        assert.equal(sent(app, 'export_file'), 0, 'nothing is exported before the user confirms');
        await settled(page);
        await app.screenshot(`spreadsheets-warning-${size}`);
        await page.click('#excel-cancel');
        await page.waitForSelector('#modal[open] #excel-export');
        assert.equal(sent(app, 'export_file'), 0);

        const target = path.join(folder, `eigen-${size}.xlsx`);
        await host.control('dialog', { answer: target });
        await page.click('#excel-export');
        await clickBetweenLooks(s, '#excel-confirm');
        await waitForToast(page, SAVED);
        const bytes = await readFile(target);
        assert.equal(bytes.subarray(0, 2).toString(), 'PK');
        assert.ok(bytes.length > 1000);
        assert.equal(await modalTitle(page), 'Leesbare gegevens exporteren?', 'the screen stays open');
        await assertClean(s);
      } finally {
        await s.close();
      }
    });

    test(`the import previews eight titles, counts look-alikes and appends the items, at ${size}`, async () => {
      const s = await openVault({ entries: ownItems, viewport, pageClock: true });
      const { page, app, host } = s;
      try {
        await openExchange(page, narrow);
        await host.control('dialog', { answer: workbook });
        await clickBetweenLooks(s, '#excel-import');
        await page.waitForSelector('#modal[open] #import-confirm');
        assert.equal(await modalTitle(page), 'Items importeren');
        assert.deepEqual(await page.$$eval('.import-preview li', (list) => list.map((li) => li.textContent)), [
          ...nineItems.slice(0, 8).map((entry) => entry.title),
          'En nog 1…',
        ]);
        const copy = await page.textContent('#modal .about-copy');
        assert.ok(copy.includes('9 items gevonden.'), copy);
        assert.ok(copy.includes('1 item heeft dezelfde titel en accountgegevens als een bestaand item.'), copy);
        assert.equal(await page.textContent('#import-confirm'), '9 items toevoegen');
        await settled(page);
        await app.screenshot(`spreadsheets-import-${size}`);

        const before = await storedData(host);
        await page.click('#import-confirm');
        await waitForToast(page, ADDED);
        assert.equal(await page.evaluate(() => document.querySelector('#modal').open), false);
        assert.notEqual(await storedData(host), before);
        const stored = await reader.read(host);
        assert.equal(stored.length, 11);
        // The vault's own items first, then the new ones, then the bin.
        assert.deepEqual(stored.map((entry) => entry.title), ['Bank van de Stad', ...nineItems.map((entry) => entry.title), lookalike.title]);
        const imported = stored.slice(1, 10);
        assert.deepEqual(imported.map((entry) => entry.password), nineItems.map((entry) => entry.password));
        assert.ok(imported.every((entry, i) => entry.id !== nineItems[i].id), 'every item gets a new id');
        assert.equal(stored.at(-1).deletedAt, binnedAt);
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }

  test('an import that would pass 2,000 items is refused and nothing is saved', async () => {
    const many = Array.from({ length: 1995 }, (_, i) => item(1000 + i, `Item ${i + 1}`, { type: 'login', fields: {} }));
    const s = await openVault({ entries: many, pageClock: true });
    const { page, host } = s;
    try {
      await openExchange(page, false);
      await host.control('dialog', { answer: workbook });
      await clickBetweenLooks(s, '#excel-import');
      await page.waitForSelector('#modal[open] #import-confirm');
      const before = await storedData(host);
      const toasts = await toastCount(page);
      await page.click('#import-confirm');
      // Whatever answer comes (the error line or a toast, gone again or not), then that it is the right one.
      await page.waitForFunction(
        (known) => document.querySelector('#file-error')?.textContent || window.__vesmarHarnessToasts.length > known,
        toasts,
      );
      assert.equal(await page.textContent('#file-error'), TOO_MANY);
      assert.equal(await storedData(host), before);
      assert.equal(await page.isDisabled('#import-confirm'), false);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
