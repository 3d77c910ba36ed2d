// Changing the master password, setting up and replacing the recovery key, and opening a vault with
// the recovery key after the password is lost, through the page and the testhost's real two-step
// change; every way out before the confirmation leaves the stored vault as it was.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost } from './harness.mjs';
import { NARROW, PASSWORD, WIDE, assertClean, item, ok, settled, storeVault, vaultFile, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();
const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
const NEW_PASSWORD = 'nieuwe lamp op de zolderkamer';
const THIRD_PASSWORD = 'derde lamp in de kelderruimte';
const SAVED = 'Nieuwe beveiliging opgeslagen. Kies een nieuwe Vesmar-map en koppel je apparaten opnieuw.';
// The unlock screen's text for a password that does not open the vault; a credential change passes on the
// vault core's own words for it.
const OPEN_FAILED = 'Openen mislukt. Controleer je hoofdwachtwoord of back-up.';
const WRONG_CURRENT = 'Ongeldige of beschadigde Vesmar-kluis.';
const WRONG_KEY = 'De herstelsleutel klopt niet. Controleer de tekens en probeer het opnieuw.';
const RESUMED = 'Je versleutelde concept is teruggezet. Je kunt verder waar je gebleven was.';
const KEPT = 'Concept lokaal versleuteld bewaard.';
const KEY_FORM = /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){8}$/;

const ENTRIES = [item(1, 'Bank van de Stad', { username: 'anna@stad.example', password: 'Gr0te-Kl0k!' })];
const lastGroup = (key) => key.slice(key.lastIndexOf('-') + 1);

// A prepared and committed change made through the host's own commands: the stored vault gets a
// recovery key without the page.
async function addRecoveryKey(host, password = PASSWORD) {
  const envelope = JSON.parse(await readFile(vaultFile(host), 'utf8')).envelope;
  const opened = ok(await host.call('unlock_vault', { raw: envelope, passphrase: password }));
  const prepared = ok(
    await host.call('prepare_credentials', {
      mode: 'replace-recovery', sessionId: opened.key, expectedData: envelope.data, passphrase: password, newPassphrase: '', recoveryKey: '',
    }),
  );
  ok(await host.call('commit_credentials', { ticket: prepared.ticket, confirmation: lastGroup(prepared.recoveryKey) }));
  ok(await host.call('lock_sessions', {}));
  return prepared.recoveryKey;
}

// A testhost on a data folder that outlives it, and the page on the locked screen.
async function session({ viewport = WIDE, recovery = false, folder = null } = {}) {
  const dataDir = folder ?? (await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-credentials-')));
  const host = await startTesthost({ dataDir });
  let key = null;
  if (!folder) {
    await writeFile(path.join(dataDir, 'interface-language.v1'), 'nl');
    await storeVault(host, ENTRIES);
    if (recovery) key = await addRecoveryKey(host);
  }
  const app = await openPage(host, { viewport });
  let closed = false;
  const errors = [];
  app.page.on('pageerror', (error) => errors.push(String(error)));
  app.page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await app.load('/');
  await app.page.waitForSelector('[data-action="show-password"], #master, [data-action="setup-create"]:not([disabled])');
  return {
    host, app, page: app.page, errors, key, dataDir,
    // Ends page and testhost (once); the data folder goes too unless it is kept for another testhost.
    async close({ keep = false } = {}) {
      if (!closed) {
        closed = true;
        await app.close();
        await host.close();
      }
      if (!keep) await rm(dataDir, { recursive: true, force: true });
    },
  };
}

async function passwordForm(page) {
  if (!(await page.$('#master'))) await page.click('[data-action="show-password"]');
  await page.waitForSelector('#master');
}

async function unlock(page, password) {
  await passwordForm(page);
  await page.fill('#master', password);
  await page.click('.auth-submit');
  await page.waitForSelector('.workspace');
  await page.waitForFunction(() => !document.querySelector('.unlock-curtain'));
}

// Tries a password that must not open the vault; answers the message shown.
async function refused(page, password) {
  await passwordForm(page);
  await page.fill('#master', password);
  await page.click('.auth-submit');
  await page.waitForFunction(() => document.querySelector('#auth-error')?.textContent);
  return page.textContent('#auth-error');
}

async function lockPage(page) {
  await page.keyboard.press('Control+Shift+L');
  await page.waitForSelector('[data-action="show-password"]');
}

async function openSettings(page, narrow = false) {
  await page.click(narrow ? '.mobile-navigation [data-action="settings"]' : '.sidebar [data-action="settings"]');
  await page.waitForSelector('.settings-panel');
}

async function settingsEntry(page, action) {
  await openSettings(page);
  await page.click(`.settings-panel [data-action="${action}"]`);
  await page.waitForSelector('#credentials-form');
}

// The key screen after a prepare: answers the key as shown.
async function keyScreen(page) {
  await page.waitForSelector('#recovery-key');
  const key = (await page.textContent('#recovery-key')).trim();
  assert.match(key, KEY_FORM);
  return key;
}

async function confirmKey(page, key) {
  assert.equal(await page.isDisabled('#recovery-done'), true);
  await page.fill('#recovery-confirm', lastGroup(key).toLowerCase());
  await page.click('#recovery-done');
  await waitForToast(page, SAVED);
  await page.waitForFunction(() => !document.querySelector('#recovery-key') && !document.querySelector('#print-sheet'));
}

async function changePassword(page, current, next) {
  await settingsEntry(page, 'change-password');
  await page.fill('#credentials-current', current);
  await page.fill('#credentials-new', next);
  await page.fill('#credentials-again', next);
  await page.click('#credentials-form [type="submit"]');
  return keyScreen(page);
}

async function replaceKey(page, password) {
  await settingsEntry(page, 'recovery');
  await page.fill('#credentials-current', password);
  await page.click('#credentials-form [type="submit"]');
  return keyScreen(page);
}

async function recoverForm(page) {
  await passwordForm(page);
  await page.click('[data-action="forgot-password"]');
  await page.waitForSelector('#modal[open]');
}

// "Hoofdwachtwoord vergeten?" with `typed` keyed in one character at a time, as a user types it.
async function recoverWith(page, typed, password) {
  await recoverForm(page);
  await page.type('#recover-key', typed);
  await page.fill('#recover-new', password);
  await page.fill('#recover-again', password);
  await page.click('#recover-submit');
}

// The independent implementation's verdict on vault.json: the items, or null when it does not open.
function independentOpen(dataDir, secret, kind = '--password') {
  const envelope = path.join(dataDir, 'independent-envelope.json');
  return readFile(path.join(dataDir, 'vault.json'), 'utf8').then(async (text) => {
    await writeFile(envelope, JSON.stringify(JSON.parse(text).envelope));
    const opened = spawnSync('/usr/bin/python3', [path.join(FIXTURES, 'make_fixtures.py'), 'open', envelope, kind, kind === '--password' ? '-' : secret], {
      input: kind === '--password' ? `${secret}\n` : '',
      encoding: 'utf8',
    });
    await rm(envelope, { force: true });
    return opened.status === 0 ? JSON.parse(opened.stdout) : null;
  });
}

const pending = async (host) => (await host.control('credentials')).ok.pending;

describe('credential changes', { skip }, () => {
  test('a new master password: the old one fails, the new one opens after a lock and a restart', async () => {
    const s = await session();
    let again = null;
    try {
      const { page } = s;
      // Without a recovery key there is nothing to type in: the screen says so and only closes.
      await recoverForm(page);
      assert.match(await page.textContent('#modal'), /geen herstelsleutel ingesteld/);
      assert.equal(await page.$('#recover-form'), null);
      assert.deepEqual(await page.$$eval('#modal button', (buttons) => buttons.map((button) => button.textContent.trim()).filter(Boolean)), ['Sluiten']);
      await page.click('#modal .modal-footer [data-action="close-modal"]');

      await unlock(page, PASSWORD);
      await openSettings(page);
      assert.equal(await page.textContent('.settings-panel [data-action="recovery"] small'), 'Nog niet ingesteld');
      const key = await changePassword(page, PASSWORD, NEW_PASSWORD);
      const rows = await page.$$eval('#print-sheet .print-key > div', (lines) => lines.map((line) => line.textContent));
      assert.deepEqual(rows, [key.slice(0, 14), key.slice(15, 29), key.slice(30)]);
      assert.equal(await pending(s.host), true);
      await confirmKey(page, key);
      assert.equal(await pending(s.host), false);
      await page.waitForSelector('.workspace');
      await openSettings(page);
      assert.equal(await page.textContent('.settings-panel [data-action="recovery"] small'), 'Ingesteld');
      await page.waitForFunction(() => document.querySelector('.settings-panel .sync-status')?.textContent === 'Synchronisatie gepauzeerd');
      const record = JSON.parse(await readFile(vaultFile(s.host), 'utf8'));
      assert.deepEqual(record.meta, { credentialRotation: true, drivePaused: true, enabled: false });
      assert.equal(record.envelope.version, 6);
      assert.ok(record.envelope.recovery, 'every change leaves a recovery key');

      await lockPage(page);
      assert.equal(await refused(page, PASSWORD), OPEN_FAILED);
      await unlock(page, NEW_PASSWORD);
      await assertClean(s);
      await s.close({ keep: true });

      assert.equal(await independentOpen(s.dataDir, PASSWORD), null, 'the old password opens the stored vault');
      const items = await independentOpen(s.dataDir, NEW_PASSWORD);
      assert.deepEqual(items.map((entry) => entry.title), ['Bank van de Stad']);

      again = await session({ folder: s.dataDir });
      assert.equal(await refused(again.page, PASSWORD), OPEN_FAILED);
      await unlock(again.page, NEW_PASSWORD);
      await assertClean(again);
    } finally {
      if (again) await again.close();
      else await s.close();
    }
  });

  test('a recovery key offered after creating a vault opens it when the password is lost, and a new key replaces it', async () => {
    const dataDir = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-credentials-'));
    await writeFile(path.join(dataDir, 'interface-language.v1'), 'nl');
    const s = await session({ folder: dataDir });
    try {
      const { page } = s;
      await page.click('[data-action="setup-create"]');
      await page.fill('#master', PASSWORD);
      await page.fill('#confirm-master', PASSWORD);
      await page.click('.auth-submit');
      await page.waitForSelector('.workspace');
      // The offer opens by itself once the new workspace stands.
      await page.waitForSelector('#credentials-form');
      assert.equal(await page.textContent('#modal-title'), 'Herstelsleutel instellen');
      await page.fill('#credentials-current', PASSWORD);
      await page.click('#credentials-form [type="submit"]');
      const first = await keyScreen(page);
      await confirmKey(page, first);

      await lockPage(page);
      await recoverForm(page);
      // Lower case with spaces between the groups, one key at a time: the field shows the key's form.
      await page.type('#recover-key', first.toLowerCase().replaceAll('-', ' '));
      assert.equal(await page.inputValue('#recover-key'), first);
      await page.fill('#recover-new', NEW_PASSWORD);
      await page.fill('#recover-again', NEW_PASSWORD);
      await page.click('#recover-submit');
      const second = await keyScreen(page);
      assert.notEqual(second, first);
      await confirmKey(page, second);
      assert.equal(await page.isVisible('.workspace'), true);

      const third = await replaceKey(page, NEW_PASSWORD);
      assert.equal(await page.textContent('#modal-title'), 'Bewaar deze sleutel');
      await confirmKey(page, third);
      await lockPage(page);

      // The replaced key no longer opens the renewed vault; the new one does.
      await recoverWith(page, second, THIRD_PASSWORD);
      await page.waitForFunction((text) => document.querySelector('#recover-error')?.textContent === text, WRONG_KEY);
      assert.equal(await page.inputValue('#recover-key'), '', 'the key field is emptied before sending');
      assert.equal(await page.inputValue('#recover-new'), '');
      await page.type('#recover-key', third.toLowerCase());
      await page.fill('#recover-new', THIRD_PASSWORD);
      await page.fill('#recover-again', THIRD_PASSWORD);
      await page.click('#recover-submit');
      const fourth = await keyScreen(page);
      await confirmKey(page, fourth);
      await assertClean(s);
      await s.close({ keep: true });

      assert.equal(await independentOpen(dataDir, third, '--recovery-key'), null, 'a replaced key opens the vault');
      assert.ok(await independentOpen(dataDir, fourth, '--recovery-key'));
      assert.ok(await independentOpen(dataDir, THIRD_PASSWORD));
    } finally {
      await s.close();
    }
  });

  test('an editor draft kept at the lock comes back after opening with the recovery key', async () => {
    const s = await session({ recovery: true });
    try {
      const { page } = s;
      await unlock(page, PASSWORD);
      await page.click('.add-item');
      await page.click('[data-pick-type="login"]');
      await page.fill('#entry-title', 'Half af tijdens de wissel');
      await page.fill('#entry-username', 'anna@example.org');
      await page.waitForFunction((text) => document.querySelector('.draft-save-status')?.textContent === text, KEPT);
      await lockPage(page);
      await recoverWith(page, s.key, NEW_PASSWORD);
      await confirmKey(page, await keyScreen(page));
      await page.waitForSelector('#entry-form');
      assert.equal(await page.inputValue('#entry-title'), 'Half af tijdens de wissel');
      assert.equal(await page.inputValue('#entry-username'), 'anna@example.org');
      assert.equal(await page.textContent('.draft-notice'), RESUMED);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  // Each way out before the confirmation: the stored vault stays byte for byte and the host keeps no
  // prepared change.
  const failures = [
    {
      name: 'a wrong current password',
      async act({ page }) {
        await settingsEntry(page, 'change-password');
        await page.fill('#credentials-current', 'niet het goede wachtwoord');
        await page.fill('#credentials-new', NEW_PASSWORD);
        await page.fill('#credentials-again', NEW_PASSWORD);
        await page.click('#credentials-form [type="submit"]');
        await page.waitForFunction((text) => document.querySelector('#credentials-error')?.textContent === text, WRONG_CURRENT);
        const fields = await page.$$eval('#credentials-form input', (inputs) => inputs.map((input) => input.value));
        assert.deepEqual(fields, ['', '', ''], 'every password field is emptied before sending');
        assert.equal(await page.isDisabled('#credentials-form [type="submit"]'), false);
      },
    },
    {
      name: 'a wrong recovery key',
      locked: true,
      async act({ page, key }) {
        const wrong = key.slice(0, -1) + (key.endsWith('A') ? 'B' : 'A');
        await recoverWith(page, wrong, NEW_PASSWORD);
        await page.waitForFunction(() => document.querySelector('#recover-error')?.textContent);
        assert.equal(await page.textContent('#recover-error'), WRONG_KEY);
      },
    },
    {
      name: 'a repetition that differs',
      async act({ page, app }) {
        await settingsEntry(page, 'change-password');
        await page.fill('#credentials-current', PASSWORD);
        await page.fill('#credentials-new', NEW_PASSWORD);
        await page.fill('#credentials-again', `${NEW_PASSWORD}!`);
        await page.click('#credentials-form [type="submit"]');
        assert.equal(await page.textContent('#credentials-error'), 'De hoofdwachtwoorden komen niet overeen.');
        assert.equal(await page.inputValue('#credentials-again'), `${NEW_PASSWORD}!`, 'the fields keep their values');
        assert.ok(!app.calls.includes('prepare_credentials'));
      },
    },
    {
      name: 'a lost password whose repetition differs',
      locked: true,
      async act({ page, app, key }) {
        await recoverForm(page);
        // The browser's own checks pass (every field holds enough); only the page's key check stops it.
        await page.fill('#recover-key', key.slice(0, 20));
        await page.fill('#recover-new', NEW_PASSWORD);
        await page.fill('#recover-again', NEW_PASSWORD);
        await page.click('#recover-submit');
        assert.equal(await page.textContent('#recover-error'), 'De herstelsleutel is nog niet volledig.');
        await page.fill('#recover-key', key);
        await page.fill('#recover-new', NEW_PASSWORD);
        await page.fill('#recover-again', PASSWORD);
        await page.click('#recover-submit');
        assert.equal(await page.textContent('#recover-error'), 'De hoofdwachtwoorden komen niet overeen.');
        assert.ok(!app.calls.includes('prepare_credentials'));
      },
    },
    {
      name: 'a typed-back group with a wrong symbol, then closing',
      async act({ page, app }) {
        const key = await replaceKey(page, PASSWORD);
        const group = lastGroup(key);
        const wrong = group.slice(0, 3) + (group.endsWith('A') ? 'B' : 'A');
        for (const [typed, shown, enabled] of [
          [wrong, wrong, false],
          [group.toLowerCase(), group, true],
          [`${group.slice(0, 2)}-${group.slice(2)}`, group, true],
          [`${group}Z`, group, true],
          [group.slice(0, 3), group.slice(0, 3), false],
        ]) {
          // Typed as a user types, one key at a time, into a field that takes four characters.
          await page.fill('#recovery-confirm', '');
          await page.type('#recovery-confirm', typed);
          assert.equal(await page.inputValue('#recovery-confirm'), shown, typed);
          assert.equal(await page.isDisabled('#recovery-done'), !enabled, typed);
        }
        const cancelled = app.nextReply('cancel_credentials');
        await page.click('#modal .modal-heading [data-action="close-modal"]');
        ok(await cancelled);
      },
    },
    {
      name: 'closing the key screen with Escape',
      async act({ page, app }) {
        await replaceKey(page, PASSWORD);
        const cancelled = app.nextReply('cancel_credentials');
        await page.keyboard.press('Escape');
        ok(await cancelled);
        assert.equal(await page.$('#print-sheet'), null);
      },
    },
    {
      name: 'a lock while the key screen is open',
      async act({ page, app }) {
        await replaceKey(page, PASSWORD);
        const cancelled = app.nextReply('cancel_credentials');
        await lockPage(page);
        ok(await cancelled);
        assert.equal(await page.$('#print-sheet'), null);
        assert.equal(await page.$('#recovery-key'), null);
      },
    },
  ];

  for (const failure of failures) {
    test(`${failure.name} leaves the stored vault as it was`, async () => {
      const s = await session({ recovery: true });
      try {
        if (!failure.locked) await unlock(s.page, PASSWORD);
        const before = await readFile(vaultFile(s.host));
        await failure.act(s);
        await s.app.quiet();
        assert.ok((await readFile(vaultFile(s.host))).equals(before), 'vault.json changed');
        assert.equal(await pending(s.host), false, 'a prepared change is left');
        assert.equal(await s.page.$('#print-sheet'), null);
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }

  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`the key screen and its print sheet at ${size}`, async () => {
      const s = await session({ viewport, recovery: true });
      try {
        const { page, app } = s;
        await unlock(page, PASSWORD);
        await openSettings(page, viewport === NARROW);
        await page.click('.settings-panel [data-action="recovery"]');
        await page.waitForSelector('#credentials-form');
        assert.equal(await page.textContent('#modal-title'), 'Herstelsleutel vervangen');
        await page.fill('#credentials-current', PASSWORD);
        await page.click('#credentials-form [type="submit"]');
        const key = await keyScreen(page);
        await settled(page);
        await app.screenshot(`recovery-key-${size}`);
        // Nothing on the page holds the key outside the dialog and the sheet, and nothing is stored.
        const kept = await page.evaluate(() => [localStorage, sessionStorage].flatMap((storage) => Object.values(storage)));
        assert.ok(kept.every((value) => !value.includes(key.slice(0, 4))), 'the key went into web storage');
        assert.equal((await s.host.clipboard()).ok.text, null);

        await page.emulateMedia({ media: 'print' });
        await settled(page);
        const shown = await page.evaluate(() =>
          [...document.body.children].filter((element) => getComputedStyle(element).display !== 'none').map((element) => element.id));
        assert.deepEqual(shown, ['print-sheet']);
        // Paper stays white under the sheet too: no dark page colour is printed.
        const paper = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
        assert.equal(paper, 'rgb(255, 255, 255)');
        const text = await page.innerText('#print-sheet');
        for (const row of [key.slice(0, 14), key.slice(15, 29), key.slice(30)]) assert.ok(text.includes(row), row);
        await app.screenshot(`recovery-print-sheet-${size}`);
        await page.emulateMedia({ media: 'screen' });

        const cancelled = app.nextReply('cancel_credentials');
        await page.click('#modal .modal-heading [data-action="close-modal"]');
        ok(await cancelled);
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});
