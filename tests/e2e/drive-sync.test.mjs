// Folder synchronisation on the page against two real hosts, each on a data folder of its own, sharing
// one real folder: a vault made on the first is opened on the second from the folder with its
// password; edits travel both ways; edits on both while apart end in the conflict choices, and each
// choice keeps the chosen version and leaves the other as a reserve copy; the device list shows both;
// a take-over that fails locks; disconnecting stops the runs and leaves vault and folder as they were.
// Then the folder screen in both layouts, connected, unconnected, paused and with a conflict.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost } from './harness.mjs';
import {
  NARROW, PASSWORD, WIDE, assertClean, clickBetweenLooks, item, ok, openVault, pausePageClock, settled, storedData, vaultFile, vaultReader,
  waitForToast,
} from './vault-session.mjs';

const skip = await pageMissing();
const SAVED = 'Opgeborgen. Je item is opgeslagen.';
const UPDATED = 'Je kluis is bijgewerkt vanaf een ander apparaat.';
const OPENED = 'Je kluis uit iCloud Drive is geopend.';
const STOPPED = 'Overnemen is gestopt. Open je lokale kluis opnieuw.';
const SWITCHED_OFF = 'Deze versie gebruikt een Vesmar-map voor synchronisatie. De vroegere online koppeling is uitgeschakeld.';

let reader;

before(async () => {
  if (skip) return;
  reader = vaultReader();
});

after(() => reader?.close());

// A fresh shared folder for each test, as a cloud drive's folder would hold it.
async function sharedFolder() {
  const base = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-drive-'));
  const folder = path.join(base, 'iCloud Drive', 'Vesmar');
  await mkdir(folder, { recursive: true });
  return { base, folder };
}

// Every file below `folder` with its bytes, so that a step can be shown to have written nothing there.
async function folderFiles(folder) {
  const files = {};
  for (const name of (await readdir(folder, { recursive: true })).sort()) {
    const file = path.join(folder, name);
    if ((await stat(file)).isFile()) files[name] = (await readFile(file)).toString('base64');
  }
  return files;
}

const titles = async (host) => (await reader.read(host)).map((entry) => entry.title).sort();
const archives = async (host) => JSON.parse(await readFile(vaultFile(host), 'utf8')).archives ?? [];

// The second device: a host of its own and a page on its setup screen.
async function secondDevice(viewport = WIDE) {
  const host = await startTesthost();
  await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
  const app = await openPage(host, { viewport, pageClock: true });
  const errors = [];
  app.page.on('pageerror', (error) => errors.push(String(error)));
  app.page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await app.load('/');
  await app.page.waitForSelector('.setup-entry');
  return {
    host,
    app,
    page: app.page,
    errors,
    async close() {
      await app.close();
      await host.close();
    },
  };
}

async function openFolderScreen(page, narrow = false) {
  if (narrow) {
    await page.click('.mobile-navigation [data-action="settings"]');
    await page.click('.settings-panel [data-action="sync"]');
  } else {
    await page.click('.desktop-device');
  }
  await page.waitForSelector('#modal[open] #drive-sync-panel');
}

const summary = (page, label) =>
  page.waitForFunction((text) => document.querySelector('#drive-sync-panel .sync-summary')?.textContent === text, label);
const dot = (page, kind) => page.waitForFunction((status) => document.querySelector('.sync-dot')?.dataset.status === status, kind);

// Connects the folder from the folder screen's unconnected form and waits for the run that follows.
async function connect(s, folder) {
  await s.host.control('dialog', { answer: folder });
  const synced = s.app.nextReply('drive_sync');
  await clickBetweenLooks(s, '#drive-choose');
  ok(await synced);
  await summary(s.page, 'Map bijgewerkt');
}

// A note saved through the editor; the save's own run follows it.
async function addNote(s, title) {
  const synced = s.app.nextReply('drive_sync');
  await s.page.click('.add-item');
  await s.page.click('[data-pick-type="note"]');
  await s.page.fill('#entry-title', title);
  await s.page.fill('#entry-notes', `Geschreven als ${title}.`);
  await s.page.click('#save-entry');
  await waitForToast(s.page, SAVED);
  return synced;
}

// A run as the window's "online" event starts one; answers its reply.
async function runNow(s) {
  const reply = s.app.nextReply('drive_sync');
  await s.page.evaluate(() => window.dispatchEvent(new Event('online')));
  return reply;
}

async function closeDialog(page) {
  await page.click('#modal .modal-footer [data-action="close-modal"]');
  await page.waitForFunction(() => !document.querySelector('#modal').open);
}

describe('folder synchronisation between two devices', { skip }, () => {
  test('open from the folder, edits both ways, conflicts, devices, a failed take-over and disconnecting', async () => {
    const { base, folder } = await sharedFolder();
    const first = await openVault({ entries: [item(1, 'Bank van de Stad')], pageClock: true });
    let second = null;
    try {
      // The first device connects the folder and writes its vault there.
      await openFolderScreen(first.page);
      assert.equal(await first.page.textContent('#drive-choose'), 'Kies Vesmar-map');
      await connect(first, folder);
      assert.match(await first.page.textContent('#drive-sync-panel'), /Via iCloud Drive · Vesmar/);
      await closeDialog(first.page);

      // The second device, with no vault, opens the one in the folder with its password.
      second = await secondDevice();
      await second.page.click('[data-action="setup-existing"]');
      await second.host.control('dialog', { answer: folder });
      await second.page.click('[data-action="setup-drive"]');
      await second.page.waitForSelector('#modal[open] #drive-import-form');
      assert.equal(await second.page.locator('#drive-import-version').count(), 0, 'one version needs no choice');
      await second.page.fill('#drive-master', 'niet het goede wachtwoord');
      const refused = second.app.nextReply('unlock_vault');
      await second.page.click('#drive-import-form [type="submit"]');
      assert.ok((await refused).error);
      await second.page.waitForFunction(() => document.querySelector('#drive-import-error').textContent !== '');
      assert.equal(await second.page.inputValue('#drive-master'), '', 'the password field is emptied at once');
      await second.page.fill('#drive-master', PASSWORD);
      await second.page.click('#drive-import-form [type="submit"]');
      await second.page.waitForSelector('.workspace');
      await waitForToast(second.page, OPENED);
      assert.deepEqual(await titles(second.host), ['Bank van de Stad']);
      // The opening is the device's first run; the page's own look may have followed it by now.
      const [opening] = second.app.replies.filter((entry) => entry.command === 'drive_sync');
      assert.equal(ok(opening.reply).kind, 'synced');

      // An edit on either device reaches the other.
      assert.equal(ok(await addNote(first, 'Van het eerste')).kind, 'synced');
      await runNow(second);
      await waitForToast(second.page, UPDATED);
      assert.deepEqual(await titles(second.host), ['Bank van de Stad', 'Van het eerste']);
      assert.equal(ok(await addNote(second, 'Van het tweede')).kind, 'synced');
      await runNow(first);
      await waitForToast(first.page, UPDATED);
      assert.deepEqual(await titles(first.host), ['Bank van de Stad', 'Van het eerste', 'Van het tweede']);

      // Apart: neither page looks at the folder by itself while both save.
      await pausePageClock(first.page);
      await pausePageClock(second.page);
      await first.app.quiet();
      await second.app.quiet();
      const together = await titles(first.host);
      assert.equal(ok(await addNote(first, 'Eerste apart')).kind, 'synced');
      assert.equal(ok(await addNote(second, 'Tweede apart')).kind, 'conflict');
      await dot(second.page, 'conflict');
      await openFolderScreen(second.page);
      await second.page.waitForSelector('#drive-keep-local');
      assert.equal(await second.page.locator('#drive-versions button').count(), 2, 'the local copy and the one version');
      assert.match(await second.page.textContent('#drive-versions .drive-version'), /^Windows · \d/);
      assert.match(await second.page.textContent('#sync-error'), /^Er is niets overschreven\./);

      // A poll that finds the same conflict leaves the page as it is and sends one command. The timers
      // that were due meanwhile (the toast's, the frames') run first.
      await second.page.focus('#drive-versions .drive-version');
      const flushed = second.app.nextReply('drive_sync');
      await second.page.clock.runFor(5000);
      await flushed;
      await second.app.quiet();
      await second.page.evaluate(() => {
        window.__driveMutations = 0;
        new MutationObserver((records) => {
          window.__driveMutations += records.length;
        }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      });
      const sentBefore = second.app.calls.length;
      const polled = second.app.nextReply('drive_sync');
      await second.page.clock.runFor(5000);
      assert.equal(ok(await polled).kind, 'conflict');
      await second.app.quiet();
      assert.deepEqual(second.app.calls.slice(sentBefore), ['drive_sync']);
      assert.equal(await second.page.evaluate(() => window.__driveMutations), 0);
      assert.equal(await second.page.evaluate(() => document.activeElement?.classList.contains('drive-version')), true);

      // Keeping the local copy: it goes on, the other version stays as a reserve copy.
      const kept = second.app.nextReply('drive_sync');
      await second.page.click('#drive-keep-local');
      assert.equal(ok(await kept).kind, 'synced');
      await summary(second.page, 'Map bijgewerkt');
      assert.equal(await second.page.locator('#drive-keep-local').count(), 0);
      assert.deepEqual(await titles(second.host), [...together, 'Tweede apart'].sort());
      assert.equal((await archives(second.host)).length, 1);
      await second.page.click('#drive-sync-panel details:has(#drive-archives) summary');
      await second.page.click('#drive-archives');
      await second.page.waitForSelector('#modal[open] #backup-export');
      assert.match(await second.page.textContent('#modal summary'), /Eerdere lokale reservekopieën \(1\)/);
      await closeDialog(second.page);
      await runNow(first);
      await waitForToast(first.page, UPDATED);
      assert.deepEqual(await titles(first.host), [...together, 'Tweede apart'].sort());

      // Choosing the folder's version: it becomes the vault here, the local one a reserve copy.
      const before = await titles(first.host);
      assert.equal(ok(await addNote(first, 'Eerste opnieuw')).kind, 'synced');
      assert.equal(ok(await addNote(second, 'Tweede opnieuw')).kind, 'conflict');
      await openFolderScreen(second.page);
      const chosen = second.app.nextReply('drive_sync');
      await second.page.click('#drive-versions .drive-version');
      const taken = ok(await chosen);
      assert.equal(taken.kind, 'synced');
      assert.ok(taken.envelope, 'the chosen version comes back to be opened');
      await waitForToast(second.page, UPDATED);
      assert.deepEqual(await titles(second.host), [...before, 'Eerste opnieuw'].sort());
      assert.equal((await archives(second.host)).length, 2);
      await summary(second.page, 'Map bijgewerkt');

      // The device list shows both devices, this one first.
      const listed = second.app.nextReply('drive_devices');
      await closeDialog(second.page);
      await openFolderScreen(second.page);
      const devices = ok(await listed).devices;
      assert.equal(devices.length, 2);
      await second.page.waitForSelector('#device-list .device-row');
      assert.equal(await second.page.locator('#device-list .device-row').count(), 2);
      assert.equal(await second.page.locator('#device-list .device-row').first().locator('.device-current').count(), 1);
      assert.equal(await second.page.locator('#device-list .device-current').count(), 1);
      assert.equal(await second.page.textContent('#device-list .input-hint:last-child'), 'Laatst bijgewerkt is geen live online-status.');

      // A take-over whose version changed in the folder meanwhile stops and locks.
      const storedBefore = await storedData(second.host);
      await second.page.click('#drive-sync-panel details:has(#drive-import) summary');
      await second.page.click('#drive-import');
      await second.page.waitForSelector('#modal[open] #drive-import-form');
      assert.equal(ok(await addNote(first, 'Eerste nog eens')).kind, 'synced');
      await second.app.quiet();
      await second.page.fill('#drive-master', PASSWORD);
      const failed = second.app.nextReply('drive_sync');
      await second.page.click('#drive-import-form [type="submit"]');
      assert.equal((await failed).error, 'Deze versie is ondertussen veranderd. Controleer de map opnieuw.');
      await second.page.waitForSelector('[data-action="show-password"]');
      await waitForToast(second.page, STOPPED);
      assert.equal(await storedData(second.host), storedBefore, 'the stored vault stays as it was');

      // Disconnecting: the vault and the folder's files stay, and runs no longer reach the folder.
      await openFolderScreen(first.page);
      const filesBefore = await folderFiles(folder);
      const vaultBefore = await storedData(first.host);
      await first.page.click('#drive-sync-panel details:has(#drive-disconnect) summary');
      const disconnected = first.app.nextReply('disconnect_drive_folder');
      await first.page.click('#drive-disconnect');
      assert.equal(ok(await disconnected), null);
      await first.page.waitForSelector('#drive-sync-panel #drive-choose.primary');
      await dot(first.page, 'local');
      await first.app.quiet();
      const sentAfter = first.app.calls.length;
      await first.page.evaluate(() => window.dispatchEvent(new Event('online')));
      await first.page.clock.runFor(5000);
      await first.app.quiet();
      assert.ok(first.app.calls.slice(sentAfter).includes('read_record'), 'the triggers still run');
      assert.ok(!first.app.calls.slice(sentAfter).includes('drive_sync'));
      assert.deepEqual(await folderFiles(folder), filesBefore);
      assert.equal(await storedData(first.host), vaultBefore);
      await assertClean(first);
      await assertClean(second);
    } finally {
      await second?.close();
      await first.close();
      await rm(base, { recursive: true, force: true });
    }
  });
});

// A second device played by host commands alone: opens the folder's vault and saves an edit there.
async function remoteEdit(folder, title) {
  const host = await startTesthost();
  try {
    await host.control('dialog', { answer: folder });
    ok(await host.call('choose_drive_folder', {}));
    const [version] = ok(await host.call('drive_preview', {})).versions;
    const opened = ok(await host.call('unlock_vault', { raw: version.envelope, passphrase: PASSWORD }));
    ok(await host.call('drive_sync', { sessionId: opened.key, canPull: true, choice: `import:${version.id}` }));
    const record = ok(await host.call('read_record', {}));
    const entries = [...opened.entries, item(99, title, { type: 'note', fields: {}, notes: 'Van elders.' })];
    const envelope = ok(
      await host.call('encrypt_entries', { sessionId: opened.key, kdf: record.envelope.kdf, entries, base: record.envelope }),
    );
    ok(await host.call('write_record', { record: { ...record, envelope }, expectedData: record.envelope.data }));
    assert.equal(ok(await host.call('drive_sync', { sessionId: opened.key, canPull: true, choice: null })).kind, 'synced');
  } finally {
    await host.close();
  }
}

describe('the folder screen', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;
    test(`unconnected, connected, with a conflict and paused, at ${size}`, async () => {
      const { base, folder } = await sharedFolder();
      const s = await openVault({ entries: [item(1, 'Bank van de Stad')], viewport, pageClock: true });
      const { page, app, host } = s;
      try {
        await openFolderScreen(page, narrow);
        assert.equal(await page.textContent('#modal-title'), 'Mijn apparaten');
        await settled(page);
        await app.screenshot(`drive-unconnected-${size}`);

        await connect(s, folder);
        await page.waitForSelector('#device-list .device-row');
        await settled(page);
        await app.screenshot(`drive-connected-${size}`);
        await closeDialog(page);
        // The narrow settings page has no new-item button; the categories page has.
        if (narrow) await page.click('.mobile-navigation [data-action="mobile-categories"]');

        // Apart: the page does not look at the folder while the other device saves there.
        await pausePageClock(page);
        await app.quiet();
        await remoteEdit(folder, 'Van elders');
        assert.equal(ok(await addNote(s, 'Van hier')).kind, 'conflict');
        await page.clock.resume();
        await openFolderScreen(page, narrow);
        await page.waitForSelector('#drive-keep-local');
        await settled(page);
        await app.screenshot(`drive-conflict-${size}`);
        await closeDialog(page);

        // A pause as a restore leaves it: the folder counts as none until it is chosen again. The page's
        // own save never changes the folder's state, so the test writes the record as a restore would.
        const record = ok(await host.call('read_record', {}));
        await writeFile(vaultFile(host), JSON.stringify({ ...record, meta: { drivePaused: true, enabled: false } }));
        await openFolderScreen(page, narrow);
        await page.waitForSelector('#drive-sync-panel #drive-choose.primary');
        assert.match(await page.textContent('#drive-sync-panel'), /Synchronisatie is na het herstellen gepauzeerd\./);
        await settled(page);
        await app.screenshot(`drive-paused-${size}`);
        await assertClean(s);
      } finally {
        await s.close();
        await rm(base, { recursive: true, force: true });
      }
    });
  }

  test('a record left by the former online sync shows its message until a folder is chosen, and not after disconnecting', async () => {
    const { base, folder } = await sharedFolder();
    const s = await openVault({ entries: [item(1, 'Bank van de Stad')], pageClock: true });
    const { page, app, host } = s;
    const online = () => page.evaluate(() => window.dispatchEvent(new Event('online')));
    try {
      // As another edition leaves it, behind the page's back.
      const record = JSON.parse(await readFile(vaultFile(host), 'utf8'));
      await writeFile(vaultFile(host), JSON.stringify({ ...record, meta: { enabled: true } }));
      await online();
      await dot(page, 'offline');
      await openFolderScreen(page);
      assert.equal(await page.textContent('#sync-error'), SWITCHED_OFF);
      await connect(s, folder);
      assert.equal(await page.textContent('#sync-error'), '');
      const asked = app.calls.filter((command) => command === 'cloud_request').length;

      await page.click('#drive-sync-panel details:has(#drive-disconnect) summary');
      await clickBetweenLooks(s, '#drive-disconnect');
      await page.waitForSelector('#drive-sync-panel #drive-choose.primary');
      const read = app.nextReply('read_record');
      await online();
      await read;
      await app.quiet();
      assert.equal(await page.textContent('#sync-error'), '');
      await dot(page, 'local');
      assert.equal(app.calls.filter((command) => command === 'cloud_request').length, asked);
      await assertClean(s);
    } finally {
      await s.close();
      await rm(base, { recursive: true, force: true });
    }
  });
});
