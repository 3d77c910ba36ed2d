// Backups on the page against the real host: a backup saved through the save dialog is the stored
// envelope as the host writes it, another vault's backup restored with its own password replaces the
// vault on this device (the replaced one kept as a reserve copy, synchronisation paused), and a wrong
// password or a cancelled dialog leaves the stored vault as it was; the demonstration vault lists the
// device's reserve copies and saves none.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost } from './harness.mjs';
import {
  NARROW, PASSWORD, WIDE, assertClean, clickBetweenLooks, item, ok, openVault, pausePageClock, settled, vaultFile, vaultReader, waitForToast,
} from './vault-session.mjs';

const skip = await pageMissing();
const OTHER_PASSWORD = 'zeven zwanen boven het ijs';
const SAVED = 'Je versleutelde back-up is bewaard.';
const RESTORED = 'Back-up hersteld. Synchronisatie is gepauzeerd.';

const ownItems = [item(1, 'Bank van de Stad', { type: 'login', fields: {}, username: 'anna@stad.example', password: 'Gr0te-Kl0k!' })];
const otherItems = [
  item(11, 'Bibliotheekpas', { type: 'login', fields: {}, username: 'b.devries', password: 'Boek-en-Thee-42' }),
  item(12, 'Wifi zolder', { type: 'note', fields: {}, notes: 'Kast links.' }),
];

// How the host writes a backup file: the envelope as indented JSON, no line end after it.
const backupText = (envelope) => JSON.stringify(envelope, null, 2);
const readStored = async (host) => JSON.parse(await readFile(vaultFile(host), 'utf8'));
const modalTitle = (page) => page.textContent('#modal[open] #modal-title');

let folder;
let otherBackup;
let reader;

// Another vault's backup, made by a host of its own so that the page's session stays untouched.
before(async () => {
  if (skip) return;
  folder = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-backups-'));
  const other = await startTesthost();
  try {
    const created = ok(await other.call('create_vault', { passphrase: OTHER_PASSWORD }));
    const envelope = ok(
      await other.call('encrypt_entries', { sessionId: created.key, kdf: created.envelope.kdf, entries: otherItems, base: created.envelope }),
    );
    otherBackup = path.join(folder, 'andere.vesmar.json');
    await writeFile(otherBackup, backupText(envelope));
  } finally {
    await other.close();
  }
  reader = vaultReader();
});

after(async () => {
  reader?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

async function openBackups(page, narrow) {
  await page.click(narrow ? '.mobile-navigation [data-action="settings"]' : '.sidebar [data-action="settings"]');
  await page.waitForSelector('.settings-panel [data-action="backup"]');
  await page.click('.settings-panel [data-action="backup"]');
  await page.waitForSelector('#modal[open] #backup-export');
  assert.equal(await modalTitle(page), 'Back-ups en herstel');
}

// Runs `step` and waits until the page has had one more reply to `command`.
async function answered(app, command, step) {
  const reply = app.nextReply(command);
  await step();
  return reply;
}

const submitRestore = (s) => clickBetweenLooks(s, '#restore-backup-form [type="submit"]');

async function chooseBackup(s, file) {
  await s.host.control('dialog', { answer: file });
  await answered(s.app, 'import_file', () => clickBetweenLooks(s, '#backup-import'));
}

async function unlockAgain(page, password = PASSWORD) {
  await page.click('[data-action="show-password"]');
  await page.fill('#master', password);
  await page.click('.auth-submit');
  await page.waitForSelector('.workspace');
}

describe('backups', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;
    test(`a backup is saved as the stored envelope, and cancelling changes nothing, at ${size}`, async () => {
      const s = await openVault({ entries: ownItems, viewport, pageClock: true });
      const { page, app, host } = s;
      try {
        await openBackups(page, narrow);
        assert.equal(await page.isDisabled('#backup-export'), false);
        assert.equal(await page.locator('#modal .drive-extra').count(), 0, 'no reserve copies yet');
        await settled(page);
        await app.screenshot(`backups-${size}`);

        const stored = await readStored(host);
        const target = path.join(folder, `eigen-${size}.vesmar.json`);
        await host.control('dialog', { answer: target });
        await clickBetweenLooks(s, '#backup-export');
        await waitForToast(page, SAVED);
        assert.equal(await readFile(target, 'utf8'), backupText(stored.envelope));
        assert.equal(await modalTitle(page), 'Back-ups en herstel', 'the screen stays open');

        // A cancelled save dialog: no file, no message, the screen as it was.
        const untouched = path.join(folder, `nooit-${size}.vesmar.json`);
        await page.evaluate(() => document.querySelector('#toast').classList.remove('visible'));
        await host.control('dialog', { answer: null });
        assert.deepEqual(ok(await answered(app, 'export_file', () => clickBetweenLooks(s, '#backup-export'))), { cancelled: true });
        await assert.rejects(readFile(untouched));
        assert.equal(await page.textContent('#file-error'), '');
        assert.equal(await page.evaluate(() => document.querySelector('#toast.visible')), null);

        // The restore screen for a backup, left with "Annuleren": nothing is stored.
        await chooseBackup(s, otherBackup);
        await page.waitForSelector('#modal[open] #restore-backup-form');
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'backup-password');
        assert.match(await page.textContent('#restore-backup-form'), /Dit vervangt de kluis op dit apparaat\./);
        await settled(page);
        await app.screenshot(`restore-backup-${size}`);
        await page.click('#restore-backup-form [data-action="close-modal"]');
        await page.waitForFunction(() => !document.querySelector('#modal').open);
        assert.deepEqual(await readStored(host), stored);
        assert.ok(!app.calls.includes('restore_backup'));
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }

  test('a wrong password, a cancelled dialog, then the restore of another vault with its password', async () => {
    const s = await openVault({ entries: ownItems, pageClock: true });
    const { page, app, host } = s;
    try {
      const before = await readFile(vaultFile(host), 'utf8');
      const ownEnvelope = JSON.parse(before).envelope;

      // A wrong password locks the page with the host's message; the stored vault stays.
      await openBackups(page, false);
      await chooseBackup(s, otherBackup);
      await page.fill('#backup-password', 'niet dit wachtwoord');
      const refused = await answered(app, 'unlock_vault', () => submitRestore(s));
      assert.ok(refused.error, 'the unlock is refused');
      await page.waitForSelector('[data-action="show-password"]');
      await waitForToast(page, refused.error);
      assert.equal(await readFile(vaultFile(host), 'utf8'), before);
      assert.ok(!app.calls.includes('restore_backup'));

      // A cancelled open dialog shows nothing and leaves the screen as it was.
      await unlockAgain(page);
      await openBackups(page, false);
      await host.control('dialog', { answer: null });
      assert.deepEqual(ok(await answered(app, 'import_file', () => clickBetweenLooks(s, '#backup-import'))), { cancelled: true });
      assert.equal(await modalTitle(page), 'Back-ups en herstel');
      assert.equal(await page.textContent('#file-error'), '');
      assert.equal(await readFile(vaultFile(host), 'utf8'), before);

      // A file that is no backup: the host's message on the screen's error line.
      const stranger = path.join(folder, 'boodschappen.json');
      await writeFile(stranger, JSON.stringify({ melk: 2, brood: 1 }));
      await host.control('dialog', { answer: stranger });
      const notBackup = await answered(app, 'import_file', () => clickBetweenLooks(s, '#backup-import'));
      assert.equal(notBackup.error, 'Dit bestand is geen Vesmar-back-up.');
      await page.waitForFunction(() => document.querySelector('#file-error')?.textContent === 'Dit bestand is geen Vesmar-back-up.');
      assert.equal(await modalTitle(page), 'Back-ups en herstel');

      // The restore with the backup's own password.
      await chooseBackup(s, otherBackup);
      await page.fill('#backup-password', OTHER_PASSWORD);
      await submitRestore(s);
      await waitForToast(page, RESTORED);
      await page.waitForFunction(() => !document.querySelector('#modal').open);
      assert.equal(await page.textContent('#nav-all-count'), String(otherItems.length));

      const record = await readStored(host);
      assert.deepEqual(await reader.read(host, OTHER_PASSWORD), otherItems);
      assert.deepEqual(record.meta, { drivePaused: true, enabled: false });
      assert.equal(record.archives.length, 1);
      assert.equal(record.archives[0].reason, 'backup-restore');
      assert.deepEqual(record.archives[0].envelope, ownEnvelope);
      const restoreCall = app.replies.find((entry) => entry.command === 'restore_backup');
      assert.ok(Object.hasOwn(restoreCall.reply, 'ok'));
      await page.click('.sidebar [data-action="settings"]');
      await page.waitForFunction(() => document.querySelector('.settings-panel .sync-status')?.textContent === 'Synchronisatie gepauzeerd');

      // The replaced vault is listed as a reserve copy and saved as it is kept.
      await page.click('.settings-panel [data-action="backup"]');
      await page.waitForSelector('#modal[open] .drive-extra');
      assert.equal(await page.textContent('.drive-extra summary'), 'Eerdere lokale reservekopieën (1)');
      const today = new Intl.DateTimeFormat('nl-NL').format(new Date(record.archives[0].createdAt));
      assert.equal(await page.textContent('[data-archive="0"]'), `Kopie 1 · ${today} bewaren`);
      await page.click('.drive-extra summary');
      const copy = path.join(folder, 'reserve.vesmar.json');
      await host.control('dialog', { answer: copy });
      await clickBetweenLooks(s, '[data-archive="0"]');
      await waitForToast(page, SAVED);
      assert.equal(await readFile(copy, 'utf8'), backupText(ownEnvelope));
      await settled(page);
      await app.screenshot('backups-reserve-copies-1280x850');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a restore asked for while the sync status is being read is refused and sends nothing', async () => {
    const s = await openVault({ entries: ownItems, pageClock: true });
    const { page, app, host } = s;
    const call = host.call;
    let release = () => {};
    try {
      const before = await readFile(vaultFile(host), 'utf8');
      await openBackups(page, false);
      await chooseBackup(s, otherBackup);
      await page.fill('#backup-password', OTHER_PASSWORD);
      await pausePageClock(page);
      await app.quiet();

      // From here the page's reads of the record wait until released; the next look at the sync
      // status is one of them.
      const held = new Promise((resolve) => {
        release = resolve;
      });
      host.call = async (command, args) => {
        if (command === 'read_record') await held;
        return call(command, args);
      };
      const looked = app.calls.filter((command) => command === 'read_record').length;
      await page.clock.runFor(5000);
      await page.waitForFunction(() => window.__vesmarHarnessPending > 0);
      assert.equal(app.calls.filter((command) => command === 'read_record').length, looked + 1);

      const sent = app.calls.length;
      await page.click('#restore-backup-form [type="submit"]');
      await page.waitForFunction(() => document.querySelector('#file-error')?.textContent === 'Wacht even tot het bijwerken klaar is.');
      const restoring = app.calls.slice(sent).filter((command) => command === 'unlock_vault' || command === 'restore_backup');
      assert.deepEqual(restoring, [], 'neither the unlock nor the restore was sent');
      release();
      await app.quiet();
      assert.equal(await readFile(vaultFile(host), 'utf8'), before);
      await page.clock.resume();
      await assertClean(s);
    } finally {
      release();
      await s.close();
    }
  });

  test('with ten reserve copies kept a restore is refused, the page locks and nothing is stored', async () => {
    const s = await openVault({ entries: ownItems, pageClock: true });
    const { page, app, host } = s;
    try {
      // Copies as a folder conflict (milliseconds as digits) and a restore (RFC 3339) note the same moment.
      const moment = Date.UTC(2025, 2, 7, 12, 0, 0);
      const record = await readStored(host);
      // Ten different copies: a copy of the very vault the restore replaces would already keep it.
      const archives = Array.from({ length: 10 }, (_, n) => ({
        createdAt: n % 2 ? String(moment) : new Date(moment).toISOString(),
        envelope: { ...record.envelope, data: 'ABCDEFGHIJ'[n].repeat(4) + record.envelope.data.slice(4) },
      }));
      await writeFile(vaultFile(host), JSON.stringify({ ...record, archives }));
      const before = await readFile(vaultFile(host), 'utf8');

      await openBackups(page, false);
      const labels = await page.$$eval('[data-archive]', (buttons) => buttons.map((button) => button.textContent));
      assert.deepEqual(labels, archives.map((_, n) => `Kopie ${n + 1} · 7-3-2025 bewaren`));

      await chooseBackup(s, otherBackup);
      await page.fill('#backup-password', OTHER_PASSWORD);
      const refused = await answered(app, 'restore_backup', () => submitRestore(s));
      const TEN = 'Er zijn al tien lokale reservekopieën. Herstel is geblokkeerd om geen kopie te verliezen; je huidige kluis blijft behouden.';
      assert.equal(refused.error, TEN);
      await page.waitForSelector('[data-action="show-password"]');
      await waitForToast(page, TEN);
      assert.equal(await readFile(vaultFile(host), 'utf8'), before);
      // The backup's session went with the lock: the page holds nothing open.
      assert.ok(app.calls.lastIndexOf('lock_sessions') > app.calls.lastIndexOf('restore_backup'));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a reserve copy behind an earlier master password: a wrong one is refused and emptied, the right one saves it', async () => {
    // A vault whose master password was changed keeps its former envelope as a copy that only the
    // password of that change opens. Here the copy belongs to another vault, so the open session
    // cannot open it by itself.
    const EARLIER = 'de oude molen aan de vaart';
    const CHANGED_TO = 'het nieuwe hek bij de brug';
    const other = await startTesthost();
    let original;
    let archive;
    try {
      const created = ok(await other.call('create_vault', { passphrase: EARLIER }));
      original = ok(
        await other.call('encrypt_entries', { sessionId: created.key, kdf: created.envelope.kdf, entries: otherItems, base: created.envelope }),
      );
      ok(await other.call('write_record', { record: { envelope: original, meta: {}, archives: [] }, expectedData: null }));
      const change = ok(
        await other.call('prepare_credentials', {
          mode: 'password', sessionId: created.key, expectedData: original.data, passphrase: EARLIER, newPassphrase: CHANGED_TO, recoveryKey: '',
        }),
      );
      ok(await other.call('commit_credentials', { ticket: change.ticket, confirmation: change.recoveryKey.split('-').at(-1) }));
      [archive] = (await readStored(other)).archives;
      assert.ok(archive.archiveUnlock && archive.retiredEnvelope, 'the change kept a protected copy');
    } finally {
      await other.close();
    }

    const s = await openVault({ entries: ownItems, pageClock: true });
    const { page, app, host } = s;
    try {
      const record = await readStored(host);
      await writeFile(vaultFile(host), JSON.stringify({ ...record, archives: [archive] }));
      const before = await readFile(vaultFile(host), 'utf8');
      await openBackups(page, false);
      await page.click('.drive-extra summary');
      assert.deepEqual(ok(await answered(app, 'export_file', () => page.click('[data-archive="0"]'))), { needsArchivePassword: true });
      await page.waitForSelector('#archive-password-form');
      assert.equal(await modalTitle(page), 'Eerdere reservekopie openen');

      await page.fill('#archive-password', 'niet het goede wachtwoord');
      const refused = await answered(app, 'export_file', () => clickBetweenLooks(s, '#archive-password-form [type="submit"]'));
      assert.ok(refused.error, 'the wrong password is refused');
      await page.waitForFunction((text) => document.querySelector('#file-error')?.textContent === text, refused.error);
      assert.equal(await page.inputValue('#archive-password'), '', 'the field is emptied');
      assert.equal(await modalTitle(page), 'Eerdere reservekopie openen');

      const target = path.join(folder, 'eerdere-kopie.vesmar.json');
      await host.control('dialog', { answer: target });
      await page.fill('#archive-password', CHANGED_TO);
      assert.deepEqual(ok(await answered(app, 'export_file', () => clickBetweenLooks(s, '#archive-password-form [type="submit"]'))), { saved: true });
      await waitForToast(page, SAVED);
      assert.equal(await readFile(target, 'utf8'), backupText(original), 'the copy as its vault stored it');
      // The copy is marked as saved, and the list says so; nothing else of the record changes.
      const marked = JSON.parse(before);
      marked.archives[0].saved = true;
      assert.equal(await readFile(vaultFile(host), 'utf8'), JSON.stringify(marked));
      await page.waitForSelector('[data-archive="0"]');
      assert.match(await page.textContent('[data-archive="0"]'), /^Kopie 1( · [\d-]+)? · opgeslagen$/);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('on a device without a vault the setup screen restores a backup and opens it', async () => {
    const host = await startTesthost();
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    const app = await openPage(host, { pageClock: true });
    const errors = [];
    app.page.on('pageerror', (error) => errors.push(String(error)));
    const { page } = app;
    try {
      await app.load('/');
      await page.click('[data-action="setup-existing"]');
      await host.control('dialog', { answer: otherBackup });
      await answered(app, 'import_file', () => page.click('[data-action="restore"]'));
      await page.waitForSelector('#modal[open] #restore-backup-form');
      assert.doesNotMatch(await page.textContent('#restore-backup-form'), /Dit vervangt/);
      await page.fill('#backup-password', OTHER_PASSWORD);
      await submitRestore({ page, app });
      await waitForToast(page, RESTORED);
      await page.waitForSelector('.workspace');
      assert.equal(await page.textContent('#nav-all-count'), String(otherItems.length));
      const record = await readStored(host);
      assert.deepEqual(record.archives, [], 'no vault was replaced, so none is kept');
      assert.deepEqual(record.meta, { drivePaused: true, enabled: false });
      assert.deepEqual(await reader.read(host, OTHER_PASSWORD), otherItems);
      await assertClean({ app, errors });
    } finally {
      await app.close();
      await host.close();
    }
  });

  test('the demonstration vault lists the reserve copies kept on this device and saves none of them', async () => {
    // A device without a vault that still keeps reserve copies, one dated as a folder conflict notes
    // it (milliseconds as digits) and one as a restore does (RFC 3339), at the same moment.
    const moment = Date.UTC(2025, 2, 7, 12, 0, 0);
    const envelope = JSON.parse(await readFile(otherBackup, 'utf8'));
    const host = await startTesthost();
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    await writeFile(vaultFile(host), JSON.stringify({
      envelope: null,
      meta: {},
      archives: [{ createdAt: String(moment), envelope }, { createdAt: new Date(moment).toISOString(), envelope, reason: 'backup-restore' }],
    }));
    const before = await readFile(vaultFile(host), 'utf8');
    const app = await openPage(host);
    const errors = [];
    app.page.on('pageerror', (error) => errors.push(String(error)));
    const { page } = app;
    try {
      await app.load('/');
      await page.waitForFunction(() => document.querySelector('[data-action="setup-existing"]')?.disabled === false);
      await page.click('[data-action="setup-existing"]');
      await page.click('.setup-more summary');
      await page.click('[data-action="demo"]');
      await page.waitForSelector('.workspace .demo-banner');

      const reads = app.calls.filter((command) => command === 'read_record').length;
      await openBackups(page, false);
      assert.equal(app.calls.filter((command) => command === 'read_record').length, reads + 1, 'the screen read the record');
      assert.equal(await page.isDisabled('#backup-export'), true);
      assert.equal(await page.textContent('.drive-extra summary'), 'Eerdere lokale reservekopieën (2)');
      const labels = await page.$$eval('[data-archive]', (buttons) => buttons.map((button) => button.textContent));
      assert.deepEqual(labels, ['Kopie 1 · 7-3-2025 bewaren', 'Kopie 2 · 7-3-2025 bewaren']);
      await page.click('.drive-extra summary');
      await settled(page);
      await app.screenshot('backups-demo-reserve-copies-1280x850');

      // A copy stays where it is: saving one needs the vault of one's own.
      await page.click('[data-archive="1"]');
      await waitForToast(page, 'Open je eigen kluis om een bestand te exporteren.');
      assert.equal(await modalTitle(page), 'Back-ups en herstel');
      assert.ok(!app.calls.includes('export_file'));
      assert.equal(await readFile(vaultFile(host), 'utf8'), before);
      await assertClean({ app, errors });
    } finally {
      await app.close();
      await host.close();
    }
  });
});
