// The settings page in both layouts, About with the host's facts and the typeface's licence, the
// privacy statement, the change of interface language, and the no-folder sync status.
import assert from 'node:assert/strict';
import { mkdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost, until } from './harness.mjs';
import {
  NARROW, WIDE, assertClean, item, openVault, recordLockHolder, settled, storedData, vaultFile, waitForSave, waitForToast,
} from './vault-session.mjs';

const skip = await pageMissing();
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SWITCHED_OFF = 'Deze versie gebruikt een Vesmar-map voor synchronisatie. De vroegere online koppeling is uitgeschakeld.';

const entries = [
  item(1, 'Bank van de Stad', { password: 'Gr0te-Kl0k!', username: 'anna@stad.example', type: 'login', fields: {} }),
  item(2, 'Recept van oma', { type: 'note', fields: {}, notes: 'Drie eieren.' }),
];

const settingsActions = (page) =>
  page.$$eval('.settings-panel button[data-action]', (buttons) => buttons.map((button) => button.dataset.action));

async function openSettings(page, narrow) {
  await page.click(narrow ? '.mobile-navigation [data-action="settings"]' : '.sidebar [data-action="settings"]');
  await page.waitForSelector('.workspace[data-mobile-view="settings"] .settings-panel');
  await settled(page);
}

// Rewrites the record's `meta` behind the page's back, as another edition of the program would.
async function setMeta(host, meta) {
  const record = JSON.parse(await readFile(vaultFile(host), 'utf8'));
  await writeFile(vaultFile(host), JSON.stringify({ ...record, meta }));
}

const syncStatus = (page) =>
  page.evaluate(() => {
    const line = document.querySelector('.settings-panel .sync-status');
    return { label: line.textContent, kind: line.dataset.status ?? null, dot: document.querySelector('.sync-dot').dataset.status ?? null };
  });

// The status as it stands the moment its label reads `label`: a later run may show its progress
// ("Even bijwerken…") again at any time, so the parts are read together.
async function statusWhen(page, label) {
  const handle = await page.waitForFunction((expected) => {
    const line = document.querySelector('.settings-panel .sync-status');
    if (line?.textContent !== expected) return null;
    return { label: line.textContent, kind: line.dataset.status ?? null, dot: document.querySelector('.sync-dot').dataset.status ?? null };
  }, label);
  return handle.jsonValue();
}

describe('settings', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;
    test(`the settings page, About, the licence and the privacy statement at ${size}`, async () => {
      const s = await openVault({ entries, viewport });
      const { page, app } = s;
      try {
        if (!narrow) {
          // A secret shown in the record is masked again on the way to the settings.
          await page.click('.sidebar [data-filter="all"]');
          await page.click('#toggle-categories');
          await page.click(`[data-item="${entries[0].id}"]`);
          await page.click('[data-action="reveal-field"][data-field="password"]');
          assert.equal(await page.locator('.secret-value.revealed').count(), 1);
        }
        await openSettings(page, narrow);
        assert.equal(await page.locator('.secret-value.revealed').count(), 0, 'no secret left revealed');
        assert.equal(await page.textContent('#workspace-title'), 'Instellingen');
        assert.equal(await page.isVisible('.archive-panel'), false);
        assert.deepEqual(await settingsActions(page), ['sync', 'backup', 'excel', 'service-icons-settings', 'change-password', 'recovery', 'generator', 'language', 'about', 'lock']);
        assert.equal(await page.textContent('.settings-panel [data-action="about"] small'), 'Versie 1.0.1');
        assert.deepEqual(await syncStatus(page), { label: 'Alleen dit apparaat', kind: 'local', dot: 'local' });
        if (narrow) {
          assert.ok(await page.$eval('.mobile-navigation [data-action="settings"]', (button) => button.classList.contains('active')));
        }
        await app.screenshot(`settings-${size}`);

        // Asking for the settings page while it is shown changes nothing and slides nothing.
        const slides = await page.evaluate(async (selector) => {
          let seen = 0;
          const watch = new MutationObserver(() => {
            if (document.querySelector('.navigation-snapshot')) seen += 1;
          });
          watch.observe(document.body, { childList: true, subtree: true });
          document.querySelector(selector).click();
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          watch.disconnect();
          return seen;
        }, narrow ? '.mobile-navigation [data-action="settings"]' : '.sidebar [data-action="settings"]');
        assert.equal(slides, 0);

        await page.click('.settings-panel [data-action="about"]');
        await page.waitForSelector('#modal[open] .about-identity');
        const facts = await page.evaluate(() => ({
          title: document.querySelector('#modal-title').textContent,
          author: document.querySelector('.about-identity strong').textContent,
          rows: [...document.querySelectorAll('.about-version > div')].map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]),
          rights: document.querySelector('.about-rights').textContent,
          closed: [...document.querySelectorAll('details.about-security')].map((details) => details.open),
        }));
        const metadata = JSON.parse(await readFile(path.join(ROOT, 'native-ui/package.json'), 'utf8'));
        assert.deepEqual(facts, {
          title: 'Over Vesmar',
          author: metadata.author,
          rows: [['Appversie', '1.0.1'], ['Platform', 'Windows']],
          rights: metadata.copyright,
          closed: [false, false],
        });
        await settled(page);
        await app.screenshot(`about-${size}`);

        // The licence is the served licence file, character for character, line breaks kept.
        await page.click('details.about-security:nth-of-type(2) summary');
        const licence = await page.$eval('.font-license', (pre) => ({
          text: pre.textContent,
          whiteSpace: getComputedStyle(pre).whiteSpace,
          fits: pre.scrollWidth <= pre.clientWidth,
          // A word that fits on a line is never cut in two ("c ountries"); a rule of dashes may break.
          split: [...pre.textContent.matchAll(/[\p{L}\p{N}]+/gu)].flatMap((match) => {
            const range = document.createRange();
            range.setStart(pre.firstChild, match.index);
            range.setEnd(pre.firstChild, match.index + match[0].length);
            const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
            return lines.size > 1 && range.getBoundingClientRect().width < pre.clientWidth ? [match[0]] : [];
          }),
        }));
        const served = Buffer.from((await s.host.asset('/fonts/OFL.txt')).body, 'base64').toString('utf8');
        assert.equal(licence.text, served);
        assert.equal(licence.text, await readFile(path.join(ROOT, 'node_modules/source-serif/LICENSE.md'), 'utf8'));
        assert.equal(licence.whiteSpace, 'pre-wrap');
        assert.ok(licence.fits, 'long lines wrap');
        assert.deepEqual(licence.split, [], 'words cut across lines');

        // Privacy replaces About in the same dialog and scrolls inside it.
        await page.click('#modal [data-action="privacy-policy"]');
        await page.waitForSelector('#modal .privacy-copy');
        const privacy = await page.$eval('.privacy-copy', (copy) => ({
          title: document.querySelector('#modal-title').textContent,
          eyebrow: copy.querySelector('.eyebrow').textContent,
          sections: copy.querySelectorAll('section[id]').length,
          scrolls: copy.scrollHeight > copy.clientHeight && getComputedStyle(copy).overflowY === 'auto',
          withinWindow: copy.getBoundingClientRect().height <= window.innerHeight * 0.65 + 1,
          about: Boolean(document.querySelector('#modal .about-identity')),
        }));
        assert.deepEqual(privacy, { title: 'Privacy', eyebrow: 'Jouw gegevens', sections: 6, scrolls: true, withinWindow: true, about: false });
        await settled(page);
        await app.screenshot(`privacy-${size}`);
        await page.click('#modal .modal-footer [data-action="close-modal"]');
        assert.equal(await page.$eval('#modal', (modal) => modal.open), false, 'closing does not return to About');

        // Leaving by the navigation shows the items again.
        await page.click(narrow ? '.mobile-navigation [data-action="mobile-categories"]' : '.sidebar [data-filter="all"]');
        await page.waitForFunction(() => document.querySelector('.workspace').dataset.mobileView !== 'settings');
        assert.ok(!s.app.calls.includes('cloud_request'), 'a record of this edition asks no former service');
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }

  test('the language dialog: the same language keeps the vault open; the other locks, stores and reloads', async () => {
    const s = await openVault({ entries });
    const { page, app, host } = s;
    try {
      await openSettings(page, false);
      await page.click('.settings-panel [data-action="language"]');
      await page.waitForSelector('#language-form');
      assert.equal(await page.$eval('#interface-language', (select) => select.value), 'nl');
      const before = app.calls.length;
      await page.click('#language-form [type="submit"]');
      assert.equal(await page.$eval('#modal', (modal) => modal.open), false);
      assert.ok(await page.isVisible('.workspace'), 'the vault stays open');
      assert.deepEqual(app.calls.slice(before).filter((c) => c !== 'touch_session' && c !== 'read_record'), []);

      await page.click('.settings-panel [data-action="language"]');
      await page.selectOption('#interface-language', 'en');
      const english = [];
      page.on('request', (request) => {
        const { pathname } = new URL(request.url());
        if (pathname.startsWith('/locales/')) english.push(pathname);
      });
      const asked = app.calls.length;
      const reloaded = page.waitForEvent('load');
      await page.click('#language-form [type="submit"]');
      await reloaded;
      await page.waitForSelector('main.auth-layout');
      const sent = app.calls.slice(asked).filter((c) => ['lock_sessions', 'set_interface_language', 'app_info'].includes(c));
      assert.deepEqual(sent.slice(0, 4), ['lock_sessions', 'lock_sessions', 'set_interface_language', 'app_info']);
      assert.equal(await readFile(path.join(host.dataDir, 'interface-language.v1'), 'utf8'), 'en');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      assert.equal(await page.evaluate(() => localStorage.getItem('vesmar.interface-language.v1')), 'en');
      assert.ok(english.includes('/locales/en/app.mjs'), 'the English set is loaded');
      assert.ok(!english.some((pathname) => pathname.startsWith('/locales/nl/')));
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a language the host cannot store: its message, the vault locked, nothing stored and no reload', async () => {
    const s = await openVault({ entries });
    const { page, app, host } = s;
    try {
      // A folder where the setting's two bytes belong: the host cannot write them.
      const setting = path.join(host.dataDir, 'interface-language.v1');
      await rm(setting);
      await mkdir(setting);
      await page.evaluate(() => {
        window.__sameDocument = true;
      });
      await openSettings(page, false);
      await page.click('.settings-panel [data-action="language"]');
      await page.selectOption('#interface-language', 'en');
      const reply = app.nextReply('set_interface_language');
      await page.click('#language-form [type="submit"]');
      const refused = await reply;
      assert.equal(refused.error, 'The language preference could not be saved.');
      await waitForToast(page, refused.error);
      await page.waitForSelector('main.auth-layout');
      assert.equal(await page.isVisible('.workspace'), false, 'the vault stays locked');
      assert.ok(app.calls.includes('lock_sessions'));
      assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was not reloaded');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'nl');
      assert.equal(await page.evaluate(() => localStorage.getItem('vesmar.interface-language.v1')), 'nl');
      assert.ok((await stat(setting)).isDirectory(), 'nothing was stored in its place');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('applying a language while a save runs does nothing; the dialog stays open', async () => {
    const s = await openVault({ entries });
    const { page, app, host } = s;
    const holder = await recordLockHolder(host);
    try {
      await page.click('.sidebar [data-filter="all"]');
      await page.click('#toggle-categories');
      await page.click(`[data-item="${entries[0].id}"]`);
      const before = await storedData(host);
      await holder.hold();
      await page.click('[data-action="favorite"]');
      await until(() => app.calls.includes('write_record'), 'the save never reached write_record');
      await page.click('.sidebar [data-action="settings"]');
      await page.click('.settings-panel [data-action="language"]');
      await page.selectOption('#interface-language', 'en');
      const asked = app.calls.length;
      await page.click('#language-form [type="submit"]');
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      assert.ok(await page.$eval('#modal', (modal) => modal.open), 'the dialog stays open');
      assert.deepEqual(app.calls.slice(asked).filter((c) => c === 'lock_sessions' || c === 'set_interface_language'), []);
      await holder.release();
      await waitForSave(host, before);
      assert.ok(await page.isVisible('.workspace'), 'the vault stayed open');
      await assertClean(s);
    } finally {
      holder.close();
      await s.close();
    }
  });

  test('the language dialog of the sign-in screen changes the language the same way', async () => {
    const host = await startTesthost();
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    const app = await openPage(host);
    try {
      await app.load('/');
      await app.page.waitForSelector('main.auth-layout');
      await app.page.click('.setup-footer [data-action="language"]');
      await app.page.selectOption('#interface-language', 'en');
      const reloaded = app.page.waitForEvent('load');
      await app.page.click('#language-form [type="submit"]');
      await reloaded;
      await app.page.waitForSelector('main.auth-layout');
      assert.equal(await app.page.evaluate(() => document.documentElement.lang), 'en');
      assert.equal(await readFile(path.join(host.dataDir, 'interface-language.v1'), 'utf8'), 'en');

      // About from the same footer, without a vault.
      await app.page.click('.setup-footer [data-action="about"]');
      await app.page.waitForSelector('#modal[open] .about-version');
      assert.equal(await app.page.textContent('.about-version dd'), '1.0.1');
      // The English interface shows the English statement.
      await app.page.click('#modal [data-action="privacy-policy"]');
      assert.equal(await app.page.textContent('.privacy-copy .eyebrow'), 'Your data');
      assert.deepEqual(app.blocked, []);
    } finally {
      await app.close();
      await host.close();
    }
  });

  test('a record left by the former online sync shows the switched-off message; a paused one says paused', async () => {
    const s = await openVault({ entries });
    const { page, app, host } = s;
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
    try {
      await openSettings(page, false);
      await setMeta(host, { enabled: true });
      await focus();
      const offline = { label: 'Niet bijgewerkt — lokale kopie bewaard', kind: 'offline', dot: 'offline' };
      assert.deepEqual(await statusWhen(page, offline.label), offline);
      const reply = app.replies.find((entry) => entry.command === 'cloud_request').reply;
      assert.equal(reply.error, SWITCHED_OFF);

      // The status survives a redraw of the workspace.
      await page.click('.sidebar [data-filter="favorites"]');
      await openSettings(page, false);
      assert.deepEqual(await statusWhen(page, offline.label), offline);

      await setMeta(host, { enabled: true, drivePaused: true });
      await focus();
      assert.deepEqual(await statusWhen(page, 'Synchronisatie gepauzeerd'), { label: 'Synchronisatie gepauzeerd', kind: 'local', dot: 'local' });
      // Runs go one at a time, so every later run reads the paused record: none asks the service.
      const count = (command) => app.replies.filter((entry) => entry.command === command).length;
      const requests = count('cloud_request');
      const reads = count('read_record');
      await focus();
      await until(() => count('read_record') !== reads, 'the focus run never read the record');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      assert.equal(count('cloud_request'), requests, 'a paused record asks nothing');
      assert.equal((await syncStatus(page)).label, 'Synchronisatie gepauzeerd');

      // A locked page still reads the record when the window gains focus.
      await setMeta(host, {});
      await page.click('.settings-panel [data-action="lock"]');
      await waitForToast(page, 'Je kluis is vergrendeld.');
      const locked = app.calls.length;
      await focus();
      await until(() => app.calls.slice(locked).includes('read_record'), 'the locked page never read the record');
      for (const never of ['connect_device', 'create_pairing_qr']) assert.ok(!app.calls.includes(never), never);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
