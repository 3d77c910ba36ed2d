// The English interface in Chromium: the native side's language picks the English set of modules,
// whose screens speak English, show native Dutch failures through the catalog and write dates the
// United States way.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost } from './harness.mjs';
import { PASSWORD, assertClean, item, openVault, storeVault } from './vault-session.mjs';

const skip = await pageMissing();
// Words that only the Dutch set shows on these screens.
const DUTCH = /\b(je|jouw|kluis|Over|openen|maken|wachtwoord|Bijgewerkt)\b/i;

// The page of a host whose native language is English, with the module paths it fetched.
async function englishPage({ vault = false } = {}) {
  const host = await startTesthost();
  await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'en');
  if (vault) await storeVault(host);
  const app = await openPage(host);
  const modules = [];
  const errors = [];
  app.page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (pathname.endsWith('.mjs')) modules.push(pathname);
  });
  app.page.on('pageerror', (error) => errors.push(String(error)));
  await app.load('/');
  await app.page.waitForSelector('main.auth-layout');
  const close = async () => {
    await app.close();
    await host.close();
  };
  return { host, app, page: app.page, modules, errors, close };
}

const visibleText = (page, selector) => page.evaluate((css) => document.querySelector(css).innerText, selector);

describe('the English interface', { skip }, () => {
  test('the setup screen comes from locales/en and speaks English', async () => {
    const s = await englishPage();
    try {
      assert.equal(await s.page.getAttribute('html', 'lang'), 'en');
      const pageModules = s.modules.filter((name) => !['/language-bootstrap.mjs', '/interface-language.mjs'].includes(name));
      assert.ok(pageModules.includes('/locales/en/app.mjs'), s.modules.join(' '));
      assert.deepEqual(pageModules.filter((name) => !name.startsWith('/locales/en/')), []);

      assert.equal(await s.page.textContent('h1'), 'Welcome to Vesmar.');
      assert.equal(await s.page.textContent('.auth-intro'), 'Open your vault or start a new one.');
      assert.equal(await s.page.getAttribute('.auth-room', 'aria-label'), 'Classic study with a warm desk lamp and an old safe');
      assert.doesNotMatch(await visibleText(s.page, 'main'), DUTCH);

      await s.page.click('[data-action="setup-create"]');
      await s.page.fill('#master', PASSWORD);
      await s.page.fill('#confirm-master', `${PASSWORD}!`);
      assert.equal((await s.page.textContent('.auth-submit')).trim(), 'Make my vault');
      await s.page.click('.auth-submit');
      await s.page.waitForFunction(() => document.querySelector('#auth-error')?.textContent);
      assert.equal(await s.page.textContent('#auth-error'), 'The master passwords do not match yet.');
      assert.deepEqual(s.errors, []);
      await assertClean({ app: s.app, errors: s.errors });
    } finally {
      await s.close();
    }
  });

  test("the locked screen shows the native side's Dutch failure in English", async () => {
    const s = await englishPage({ vault: true });
    try {
      assert.doesNotMatch(await visibleText(s.page, 'main'), DUTCH);
      await s.page.click('[data-action="show-password"]');
      await s.page.fill('#master', 'niet het goede wachtwoord');
      await s.page.click('.auth-submit');
      await s.page.waitForFunction(() => document.querySelector('#auth-error')?.textContent);
      const refused = s.app.replies.find(({ command }) => command === 'unlock_vault');
      assert.equal(refused.reply.error, 'Openen mislukt. Controleer je hoofdwachtwoord of back-up.');
      assert.equal(await s.page.textContent('#auth-error'), 'Opening failed. Check your master password or backup.');
    } finally {
      await s.close();
    }
  });

  test('the workspace speaks English and writes dates in en-US form', async () => {
    const entries = [item(1, 'Bank', { updatedAt: '2024-05-01T10:00:00.000Z', username: 'anna' })];
    const s = await openVault({ entries, language: 'en' });
    try {
      assert.equal(await s.page.getAttribute('html', 'lang'), 'en');
      assert.equal(await s.page.getAttribute('#search', 'placeholder'), 'Search');
      // Searching shows the row out of its category.
      await s.page.fill('#search', 'Bank');
      await s.page.click(`[data-item="${entries[0].id}"]`);
      await s.page.waitForSelector('.item-metadata');
      assert.equal(await s.page.textContent('.item-metadata'), 'Updated on May 1, 2024');
      assert.equal(await s.page.getAttribute('[data-action="edit"]', 'data-action'), 'edit');
      assert.equal((await s.page.textContent('[data-action="edit"]')).trim(), 'Edit');
      assert.doesNotMatch(await visibleText(s.page, '.workspace'), DUTCH);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
