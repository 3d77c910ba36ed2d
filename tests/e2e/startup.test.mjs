// The page's start-up through the real dispatcher and its production policy, in Chromium.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openPage, pageMissing, startTesthost, waitForReply } from './harness.mjs';

const LANGUAGE_KEY = 'vesmar.interface-language.v1';
const skip = await pageMissing();

async function startedPage({ nativeLanguage, nativePipe = false, localStorage } = {}) {
  const host = await startTesthost();
  if (nativeLanguage !== undefined) await writeFile(path.join(host.dataDir, 'interface-language.v1'), nativeLanguage);
  if (nativePipe) execFileSync('mkfifo', [path.join(host.dataDir, 'interface-language.v1')]);
  const app = await openPage(host, { localStorage });
  await app.load('/');
  await waitForReply(app, 'app_info');
  await app.page.waitForFunction(() => document.title.startsWith('Vesmar — '));
  const seen = await app.page.evaluate((key) => ({
    lang: document.documentElement.lang,
    title: document.title,
    loading: document.querySelector('#app main.loading')?.textContent,
    cover: document.querySelector('#desktop-privacy-cover h1')?.textContent,
    stored: localStorage.getItem(key),
  }), LANGUAGE_KEY);
  return { host, app, seen };
}

async function closeAll({ host, app }) {
  await app.close();
  await host.close();
}

describe('start-up', { skip }, () => {
  test('asks app_info first, through the dispatcher, and takes the language from the native file', async () => {
    const started = await startedPage({ nativeLanguage: 'nl' });
    try {
      assert.equal(started.app.calls[0], 'app_info');
      const reply = started.app.replies[0].reply;
      assert.equal(reply.ok.name, 'Vesmar');
      assert.equal(reply.ok.version, '1.0.1');
      assert.equal(reply.ok.interfaceLanguage, 'nl');
      assert.deepEqual(started.seen, {
        lang: 'nl',
        title: 'Vesmar — jouw veilige plek',
        loading: 'De deur naar Vesmar gaat open…',
        cover: 'Even afgeschermd.',
        stored: 'nl',
      });
      assert.deepEqual(started.app.blocked, []);
      assert.deepEqual(await started.app.cspViolations(), []);
    } finally {
      await closeAll(started);
    }
  });

  test('the native file outranks local storage, which is rewritten', async () => {
    const started = await startedPage({ localStorage: { [LANGUAGE_KEY]: 'nl' } });
    try {
      assert.equal(started.seen.lang, 'en');
      assert.equal(started.seen.title, 'Vesmar — your personal vault');
      assert.equal(started.seen.loading, 'Opening the door to Vesmar…');
      assert.equal(started.seen.stored, 'en');
    } finally {
      await closeAll(started);
    }
  });

  test('a pipe in place of the native file neither holds up the start nor counts as Dutch', async () => {
    const started = await startedPage({ nativePipe: true });
    try {
      assert.equal(started.app.replies[0].reply.ok.interfaceLanguage, 'en');
      assert.equal(started.seen.lang, 'en');
      // The page goes on past its loading screen to the first screen of a device without a vault.
      await started.app.page.waitForSelector('[data-action="setup-create"]');
    } finally {
      await closeAll(started);
    }
  });

  test('"nl" with a line break in the native file counts as English', async () => {
    const started = await startedPage({ nativeLanguage: 'nl\n' });
    try {
      assert.equal(started.seen.lang, 'en');
    } finally {
      await closeAll(started);
    }
  });
});

describe('the page\'s modules', { skip }, () => {
  const dutchFolder = new URL('../../native-ui/locales/nl/', import.meta.url);

  // A module left out of app.mjs's imports is served but never loaded; one missing from the asset
  // table stops the whole page from loading.
  for (const language of ['nl', 'en']) {
    test(`start-up in ${language} loads every module of its set from its own folder, the former pairing module among them`, async () => {
      const written = (await readdir(dutchFolder)).filter((name) => name.endsWith('.mjs'));
      // The build writes these beside the modules of locales/nl; the Dutch translator passes texts
      // through unchanged and so needs no matcher.
      const every = [...written, 'app-info.mjs', 'font-license.mjs', 'record-writers.mjs', 'service-brands.mjs']
        .filter((name) => language === 'en' || name !== 'message-translation.mjs');
      const host = await startTesthost();
      await writeFile(path.join(host.dataDir, 'interface-language.v1'), language);
      const app = await openPage(host);
      const loaded = [];
      const errors = [];
      app.page.on('response', (response) => {
        const { pathname } = new URL(response.url());
        if (pathname.endsWith('.mjs')) loaded.push({ pathname, status: response.status() });
      });
      app.page.on('pageerror', (error) => errors.push(String(error)));
      try {
        await app.load('/');
        await app.page.waitForSelector('[data-action="setup-create"]');
        assert.deepEqual(
          loaded.map((entry) => entry.pathname).sort(),
          ['/language-bootstrap.mjs', '/interface-language.mjs', ...every.map((name) => `/locales/${language}/${name}`)].sort(),
        );
        assert.deepEqual(loaded.filter((entry) => entry.status !== 200), []);
        assert.deepEqual(errors, []);
      } finally {
        await closeAll({ host, app });
      }
    });
  }

  test('the former pairing module is served at the root and in both sets, with nothing to translate', async () => {
    const source = await readFile(new URL('pairing.mjs', dutchFolder));
    const host = await startTesthost();
    try {
      for (const served of ['/pairing.mjs', '/locales/nl/pairing.mjs', '/locales/en/pairing.mjs']) {
        const reply = await host.asset(served);
        assert.equal(reply.status, 200, served);
        assert.equal(reply.headers['Content-Type'], 'text/javascript', served);
        assert.ok(Buffer.from(reply.body, 'base64').equals(source), served);
      }
    } finally {
      await host.close();
    }
  });
});

describe('bridge and policy', { skip }, () => {
  let started;
  before(async () => {
    started = await startedPage();
  });
  after(async () => {
    await closeAll(started);
  });

  test('a name off the permission list is refused by the bridge, before any command runs', async () => {
    const { page } = started.app;
    const outcome = await page.evaluate(async () => {
      const results = [];
      for (const name of ['App_info', 'app_info ', 'open_devtools', 'plugin:event|emit']) {
        results.push(await window.__VESMAR_BRIDGE__.invoke(name, {}).then(
          (value) => ({ value }),
          (error) => ({ error }),
        ));
      }
      return results;
    });
    const names = ['App_info', 'app_info ', 'open_devtools', 'plugin:event|emit'];
    outcome.forEach((result, index) => {
      assert.deepEqual(Object.keys(result), ['error']);
      assert.ok(result.error.includes(names[index]), result.error);
    });
    const refusal = outcome[0].error;
    // A command that the list grants still answers.
    const device = await page.evaluate(() => window.__VESMAR_BRIDGE__.invoke('device_status'));
    assert.deepEqual(device, { paired: false, platform: 'windows' });
    // The refusal is the bridge's own: a listed command with a missing argument fails differently.
    const argumentError = await page.evaluate(() =>
      window.__VESMAR_BRIDGE__.invoke('connect_device', {}).catch((error) => error));
    assert.notEqual(argumentError, refusal);
  });

  test('the native module translates nothing in Dutch and passes failures on as errors', async () => {
    const { page } = started.app;
    const message = await page.evaluate(async () => {
      const native = await import('/locales/nl/native.mjs');
      return native.invoke('unlock_biometric').catch((error) => error instanceof Error && error.message);
    });
    assert.equal(message, 'Snelle ontgrendeling is hier niet beschikbaar.');
  });

  test('an inline script, a remote fetch and a remote image are blocked by the policy', async () => {
    const { page } = started.app;
    const result = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      const fetched = await fetch('https://example.com/').then(() => 'fetched', (error) => error.name);
      const image = await new Promise((resolve) => {
        const picture = new Image();
        picture.onload = () => resolve('loaded');
        picture.onerror = () => resolve('blocked');
        picture.src = 'https://example.com/picture.png';
      });
      // The handler attribute's refusal is reported once the missing picture has failed.
      const refused = new Promise((resolve) => document.addEventListener('securitypolicyviolation', (event) => {
        if (event.effectiveDirective === 'script-src-attr') resolve();
      }));
      const markup = document.createElement('div');
      markup.innerHTML = '<img src="missing.png" onerror="window.__handlerRan = true">';
      document.body.append(markup);
      await refused;
      return { inline: window.__inlineRan === true, handler: window.__handlerRan === true, fetched, image };
    });
    assert.deepEqual(result, { inline: false, handler: false, fetched: 'TypeError', image: 'blocked' });
    const directives = (await started.app.cspViolations()).map((violation) => violation.directive);
    for (const directive of ['script-src-elem', 'connect-src', 'img-src']) {
      assert.ok(directives.includes(directive), `no ${directive} violation in ${directives}`);
    }
    assert.deepEqual(started.app.blocked, [], 'a request left the app origin');
  });
});
