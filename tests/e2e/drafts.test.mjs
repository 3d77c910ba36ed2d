// An edit in progress survives a lock, the idle lock and a reload, and is offered again after the next
// unlock, through the testhost's real draft commands.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { readFile } from 'node:fs/promises';
import { pageMissing, waitForReply } from './harness.mjs';
import { PASSWORD, assertClean, item, ok, openVault, vaultFile, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();
const KEPT = 'Concept lokaal versleuteld bewaard.';
const RESUMED = 'Je versleutelde concept is teruggezet. Je kunt verder waar je gebleven was.';
const AS_NEW = 'Je concept is hersteld als nieuw item. Het oorspronkelijke item is intussen gewijzigd of verwijderd.';

async function startNewItem(page, title) {
  await page.click('.add-item');
  await page.click('[data-pick-type="login"]');
  await page.fill('#entry-title', title);
  await page.fill('#entry-username', 'anna@example.org');
  await waitForKept(page);
}

async function waitForKept(page) {
  await page.waitForFunction((text) => document.querySelector('.draft-save-status')?.textContent === text, KEPT);
}

async function unlock(page) {
  await page.click('[data-action="show-password"]');
  await page.waitForSelector('#master');
  await page.fill('#master', PASSWORD);
  await page.click('.auth-submit');
  await page.waitForSelector('.workspace');
}

async function offered(page) {
  await page.waitForSelector('#entry-form');
  return {
    title: await page.inputValue('#entry-title'),
    username: await page.inputValue('#entry-username'),
    notice: await page.textContent('.draft-notice'),
  };
}

describe('editor drafts', { skip }, () => {
  test('the lock shortcut keeps the edit; closing the editor drops it', async () => {
    const s = await openVault();
    const { page, app } = s;
    try {
      await startNewItem(page, 'Half af');
      // Typed after the last answer: only the checkpoint that goes with the lock carries it.
      await page.fill('#entry-title', 'Half af, nog meer');
      await page.keyboard.press('Control+Shift+L');
      await page.waitForSelector('[data-action="show-password"]');
      await unlock(page);
      assert.deepEqual(await offered(page), { title: 'Half af, nog meer', username: 'anna@example.org', notice: RESUMED });
      await page.fill('#entry-title', 'Verder getypt');
      await waitForKept(page);
      await page.click('.modal-heading [data-action="close-modal"]');
      await waitForReply(app, 'discard_draft');
      await page.keyboard.press('Control+Shift+L');
      await unlock(page);
      await page.waitForFunction(() => !document.querySelector('.unlock-curtain'));
      const reads = app.replies.filter((entry) => entry.command === 'read_draft');
      assert.equal(reads.at(-1).reply.ok, null, 'the dropped draft is not offered again');
      assert.equal(await page.$('#entry-form'), null);
      assert.ok(app.calls.includes('discard_draft'));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('the idle lock and a reload keep the edit', async () => {
    const s = await openVault({ pageClock: true });
    const { page, app } = s;
    try {
      await startNewItem(page, 'Na de pauze');
      await app.advance(300000);
      await page.waitForSelector('[data-action="show-password"]');
      await app.load('/');
      await unlock(page);
      assert.deepEqual(await offered(page), { title: 'Na de pauze', username: 'anna@example.org', notice: RESUMED });
      // A window closed without the page's lock leaves the last snapshot that reached the native side.
      await page.fill('#entry-title', 'Na het sluiten');
      await waitForKept(page);
      await app.load('/');
      await unlock(page);
      assert.equal((await offered(page)).title, 'Na het sluiten');
      // The browser asks for the favicon on every load; no page code makes that request.
      assert.deepEqual(s.errors.filter((error) => !error.includes('/favicon.svg')), []);
    } finally {
      await s.close();
    }
  });

  test('a draft of an item changed meanwhile comes back as a new item beside it', async () => {
    const bank = item(1, 'Bank');
    const s = await openVault({ entries: [bank] });
    const { page, host } = s;
    try {
      await page.fill('#search', 'Bank');
      await page.click(`[data-item="${bank.id}"]`);
      await page.click('[data-action="edit"]');
      await page.fill('#entry-title', 'Bank, bijgewerkt');
      await waitForKept(page);
      await page.keyboard.press('Control+Shift+L');
      await page.waitForSelector('[data-action="show-password"]');
      // Another device changes the item under the same vault key before the next unlock.
      const stored = JSON.parse(await readFile(vaultFile(host), 'utf8')).envelope;
      const opened = ok(await host.call('unlock_vault', { raw: stored, passphrase: PASSWORD }));
      const changed = [item(1, 'Bank elders', { updatedAt: '2024-06-01T10:00:00.000Z' })];
      const envelope = ok(await host.call('encrypt_entries', { sessionId: opened.key, kdf: stored.kdf, entries: changed, base: stored }));
      ok(await host.call('write_record', { record: { envelope, meta: {}, archives: [] }, expectedData: stored.data }));
      ok(await host.call('lock_sessions', {}));
      await unlock(page);
      assert.deepEqual(await offered(page), { title: 'Bank, bijgewerkt', username: '', notice: AS_NEW });
      assert.equal(await page.textContent('#modal-title'), 'Nieuw item');
      await page.click('#save-entry');
      await waitForToast(page, 'Opgeborgen.');
      await page.fill('#search', 'Bank');
      const titles = await page.$$eval('[data-item]', (rows) => rows.map((row) => row.textContent));
      assert.equal(titles.length, 2, 'saved beside the changed item');
      assert.ok(titles.some((title) => title.includes('Bank elders')));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
