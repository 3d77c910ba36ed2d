// The demonstration vault: opened from the setup screen, held in the page alone (no vault command
// reaches the host but the backups screen's read of the device's record, no file appears), copying
// through the web view's clipboard, and gone after "Je eigen kluis →".
import assert from 'node:assert/strict';
import { readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { APP_ORIGIN, openPage, pageMissing, startTesthost } from './harness.mjs';
import { ok, settled, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();

// Commands that read, open, change or copy a vault, or that reach beyond the page for it.
const VAULT_COMMANDS = [
  'create_vault', 'unlock_vault', 'open_with_key', 'encrypt_entries', 'read_record', 'write_record', 'copy_sensitive',
  'choose_record_image', 'get_service_icon', 'drive_sync', 'drive_preview', 'drive_devices', 'export_file', 'import_file',
  'restore_backup', 'prepare_credentials', 'commit_credentials', 'cloud_request', 'connect_device', 'create_pairing_qr',
  'write_draft', 'read_draft', 'discard_draft',
];

async function openDemo(page) {
  await page.click('[data-action="setup-existing"]');
  await page.click('.setup-more summary');
  await page.click('[data-action="demo"]');
  await page.waitForSelector('.workspace .demo-banner');
}

// The list draws the rows of its closed groups a few a frame after it is shown, so the ids are read
// once every one of the nine demonstration items has its row.
async function rowIds(page) {
  await page.waitForFunction(() => document.querySelectorAll('#item-list [data-item]').length === 9);
  return page.$$eval('#item-list [data-item]', (rows) => rows.map((row) => row.dataset.item));
}

describe('demonstration vault', { skip }, () => {
  test('lives in the page alone, copies through the web view, and is gone after leaving it', async () => {
    const host = await startTesthost();
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    const app = await openPage(host);
    const errors = [];
    app.page.on('pageerror', (error) => errors.push(String(error)));
    const { page } = app;
    try {
      await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: APP_ORIGIN });
      await app.load('/');
      await page.waitForSelector('main.auth-layout');
      await page.waitForFunction(() => !document.querySelector('[data-action="setup-existing"]').disabled);
      const files = await readdir(host.dataDir);
      const before = app.calls.length;

      await openDemo(page);
      assert.equal(await page.textContent('.demo-banner p'), 'Voorbeeldkluis · verzonnen gegevens');
      assert.equal(await page.textContent('.workspace-footer span'), 'Voorbeeldgegevens');
      assert.equal(await page.textContent('#nav-all-count'), '9');
      assert.equal(await page.textContent('#nav-favorites-count'), '4');
      assert.equal(await page.locator('.unlock-curtain').count(), 0, 'no unlock curtain');
      const firstIds = await rowIds(page);
      assert.equal(new Set(firstIds).size, 9);

      // The login's password goes to the web view's clipboard, not to the host's.
      await page.click('.sidebar [data-filter="favorites"]');
      await page.click('.desktop-item-category[data-category="login"] summary');
      await page.click('.desktop-item-category[data-category="login"] [data-item]');
      await page.click('.detail-field:has(> .field-label:text-is("Wachtwoord")) [data-action="copy-field"]');
      await waitForToast(page, 'Gekopieerd. De waarde staat nu op je klembord.');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Zomer-tulpenhoek-87!');
      assert.notEqual(ok(await host.clipboard()).text, 'Zomer-tulpenhoek-87!');

      // A change stays in the page: the favourite goes, the item moves to the bin.
      await page.click('[data-action="favorite"]');
      await page.waitForFunction(() => document.querySelector('#nav-favorites-count').textContent === '3');
      await page.click('.sidebar [data-filter="all"]');
      await page.click('#toggle-categories');
      await page.click('.desktop-item-category[data-category="note"] [data-item]');
      await page.click('[data-action="delete"]');
      await waitForToast(page, 'Verplaatst naar Recent verwijderd.');
      assert.equal(await page.textContent('#nav-all-count'), '8');
      assert.equal(await page.textContent('#nav-bin-count'), '1');

      // The settings leave out what needs an own vault; the folder entry only says so.
      await page.click('.sidebar [data-action="settings"]');
      const actions = await page.$$eval('.settings-panel button[data-action]', (buttons) => buttons.map((button) => button.dataset.action));
      assert.deepEqual(actions, ['sync', 'backup', 'service-icons-settings', 'generator', 'language', 'about', 'lock']);
      // The backups screen lists the reserve copies this device keeps, whichever vault is open, so it
      // reads the record: the one vault command of this visit.
      const readsBefore = app.calls.filter((command) => command === 'read_record').length;
      await page.click('.settings-panel [data-action="backup"]');
      await page.waitForSelector('#modal[open] #backup-export');
      assert.equal(app.calls.filter((command) => command === 'read_record').length, readsBefore + 1);
      assert.equal(await page.isDisabled('#backup-export'), true, 'no backup of the demonstration vault');
      await page.click('#backup-import');
      await waitForToast(page, 'Sluit de voorbeeldkluis om je eigen back-up te herstellen.');
      await page.click('#modal .modal-footer [data-action="close-modal"]');
      await page.waitForFunction(() => !document.querySelector('#modal').open);
      // The icon setting does nothing here: by the time the next entry answers, no dialog has opened.
      await page.click('.settings-panel [data-action="service-icons-settings"]');
      await page.click('.settings-panel [data-action="sync"]');
      await waitForToast(page, 'De voorbeeldkluis wordt niet gesynchroniseerd.');
      assert.equal(await page.$eval('#modal', (modal) => modal.open), false);
      assert.ok(!app.calls.slice(before).includes('service_icon_status'));
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await settled(page);
      await app.screenshot('demo-settings-1280x850');

      const during = app.calls.slice(before);
      assert.deepEqual(during.filter((command) => VAULT_COMMANDS.includes(command)), ['read_record'], 'no other vault command reached the host');
      const privacy = app.replies.slice(before).filter((entry) => entry.command === 'privacy_ready');
      assert.ok(privacy.length > 0 && privacy.every((entry) => entry.reply.ok === false));

      await page.click('[data-action="own-vault"]');
      await page.waitForSelector('main.auth-layout');
      assert.equal(await page.textContent('.auth-content h1'), 'Welkom bij Vesmar.');
      assert.equal(await page.evaluate(() => document.querySelector('#toast').textContent), '', 'leaving shows no toast');
      assert.ok(app.calls.slice(before).includes('lock_sessions'), 'leaving locks as every lock does');
      assert.deepEqual(await readdir(host.dataDir), files, 'no file left behind');

      // Opening it again gives new ids and the nine items as they were.
      await openDemo(page);
      const secondIds = await rowIds(page);
      assert.equal(secondIds.filter((id) => firstIds.includes(id)).length, 0);
      assert.equal(await page.textContent('#nav-all-count'), '9');
      assert.equal(await page.textContent('#nav-favorites-count'), '4');
      assert.equal(await page.textContent('#nav-bin-count'), '');
      assert.deepEqual(app.calls.slice(before).filter((command) => VAULT_COMMANDS.includes(command)), ['read_record']);
      assert.deepEqual(errors, []);
      assert.deepEqual(app.blocked, []);
      assert.deepEqual(await app.cspViolations(), []);
    } finally {
      await app.close();
      await host.close();
    }
  });

  test('the idle lock ends it the same way, at the narrow size too', async () => {
    const host = await startTesthost();
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    const app = await openPage(host, { viewport: { width: 375, height: 600 }, pageClock: true });
    const { page } = app;
    try {
      await app.load('/');
      await page.waitForSelector('main.auth-layout');
      await page.waitForFunction(() => !document.querySelector('[data-action="setup-existing"]').disabled);
      const before = app.calls.length;
      await openDemo(page);
      await settled(page);
      await app.screenshot('demo-375x600');
      await app.advance(301000);
      await page.waitForSelector('main.auth-layout');
      assert.equal(await page.textContent('.auth-content h1'), 'Welkom bij Vesmar.');
      await waitForToast(page, 'Je kluis is na een tijdje rust vergrendeld.');
      assert.deepEqual(app.calls.slice(before).filter((command) => VAULT_COMMANDS.includes(command)), []);
    } finally {
      await app.close();
      await host.close();
    }
  });
});
