// Website logos in the real page against the testhost, whose icon downloads go to a loopback HTTPS
// server: logos found by each way a site offers one fill their badges, the rest keep their type
// pictures, the page itself fetches nothing, and the setting switches fetching off and on again.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { ICON_DOMAIN as DOMAIN, answeredHosts as answered, iconFixture, startIconServer } from './icon-server.mjs';
import { NARROW, WIDE, assertClean, item, ok, openVault, settled, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();

const entries = [
  item(1, 'Zon', { type: 'login', fields: {}, url: `https://zon.${DOMAIN}/inloggen` }),
  item(2, 'Maan', { type: 'login', fields: {}, url: `maan.${DOMAIN}` }),
  item(3, 'Komeet', { type: 'login', fields: {}, url: `https://www.komeet.${DOMAIN}./` }),
  item(4, 'Ster', { type: 'login', fields: {}, url: `https://ster.${DOMAIN}/` }),
  item(5, 'Netflix', { type: 'streaming', fields: { service: 'Netflix' } }),
  item(6, 'Router thuis', { type: 'login', fields: {}, url: 'https://192.168.1.1/' }),
  item(7, 'Recept', { type: 'note', fields: {}, notes: 'Drie eieren.' }),
];
const LOGOS = [`zon.${DOMAIN}`, `maan.${DOMAIN}`, `komeet.${DOMAIN}`];
const ASKED = [...LOGOS, `ster.${DOMAIN}`, 'netflix.com'];

// The loopback server: a touch icon, a page that links its icon, and a plain favicon.
async function startServer() {
  const page = '<!doctype html><html><head><link rel="icon" href="/beeld/logo.webp"></head><body></body></html>';
  return startIconServer({
    [`zon.${DOMAIN}/apple-touch-icon.png`]: { status: 200, body: await iconFixture('png-64x32.png') },
    [`maan.${DOMAIN}/`]: { status: 200, headers: { 'Content-Type': 'text/html' }, body: Buffer.from(page).toString('base64') },
    [`maan.${DOMAIN}/beeld/logo.webp`]: { status: 200, body: await iconFixture('webp-alpha.webp') },
    [`komeet.${DOMAIN}/favicon.ico`]: { status: 200, body: await iconFixture('ico-png-largest.ico') },
  });
}

const badgeState = (page) =>
  page.$$eval('#item-list .item-row', (rows) =>
    Object.fromEntries(
      rows.map((row) => {
        const badge = row.querySelector('.item-badge');
        return [
          row.querySelector('strong').textContent,
          {
            host: badge.dataset.serviceHost ?? null,
            ready: badge.dataset.iconReady ?? null,
            logo: badge.querySelector('img.service-logo')?.src.slice(0, 22) ?? null,
            typePicture: Boolean(badge.querySelector('.antique-icon')),
            rowMarked: row.classList.contains('has-service-icon'),
          },
        ];
      }),
    ),
  );

// Each badge is brought into view in turn, since only badges in view ask for a logo that was not
// known when the list was drawn, and its logo is waited for.
async function logosShown(page, hosts) {
  for (const host of hosts) {
    const badge = `#item-list [data-service-host="${host}"]`;
    await page.locator(badge).scrollIntoViewIfNeeded();
    await page.waitForFunction((selector) => document.querySelector(`${selector}[data-icon-ready] img.service-logo`)?.complete, badge);
  }
}

async function openList(page, narrow) {
  if (narrow) {
    await page.click('.category-row[data-filter="all"]');
  } else {
    await page.click('.sidebar [data-filter="all"]');
    await page.click('#toggle-categories');
  }
  await page.waitForSelector('#item-list .item-row');
}

// The page and the server both end, whichever fails to.
async function closeBoth(s, server) {
  const failed = (await Promise.allSettled([s.close(), server.close()])).find((ended) => ended.status === 'rejected');
  if (failed) throw failed.reason;
}

describe('service icons', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;
    test(`logos fill their badges, the others keep their type pictures, at ${size}`, async () => {
      const server = await startServer();
      const s = await openVault({ entries, viewport, prepare: server.pointAt });
      const { page, app } = s;
      try {
        await openList(page, narrow);
        assert.deepEqual(await answered(page), [...ASKED].sort(), 'every host of the list is asked, and nothing else');
        await logosShown(page, LOGOS);
        const logo = { ready: 'true', logo: 'data:image/png;base64,', typePicture: false, rowMarked: true };
        const picture = (host) => ({ host, ready: null, logo: null, typePicture: true, rowMarked: host !== null });
        assert.deepEqual(await badgeState(page), {
          Zon: { host: `zon.${DOMAIN}`, ...logo },
          Maan: { host: `maan.${DOMAIN}`, ...logo },
          Komeet: { host: `komeet.${DOMAIN}`, ...logo },
          Ster: picture(`ster.${DOMAIN}`),
          Netflix: picture('netflix.com'),
          'Router thuis': picture(null),
          Recept: picture(null),
        });
        const fetched = new Set(server.requests.map((request) => request.host));
        assert.deepEqual([...fetched].sort(), [...LOGOS, `ster.${DOMAIN}`].sort(), 'only the sites of the items are visited');
        assert.ok(server.requests.every((request) => !('Cookie' in request.headers) && !('Referer' in request.headers)));

        await settled(page);
        await app.screenshot(`service-icons-list-${size}`);

        // The details draw a known logo straight into their markup.
        await page.click(`[data-item="${entries[0].id}"]`);
        await page.waitForSelector('#item-detail .item-badge.large[data-icon-ready] img.service-logo');
        await settled(page);
        await app.screenshot(`service-icons-details-${size}`);
        await assertClean(s);
      } finally {
        await closeBoth(s, server);
      }
    });
  }

  test('the setting switches fetching off, keeps the stored logos, and on again', async () => {
    const server = await startServer();
    const s = await openVault({ entries, prepare: server.pointAt });
    const { page, app } = s;
    const toggleText = () => page.textContent('#toggle-service-icons');
    try {
      await answered(page);
      await page.click('.sidebar [data-action="settings"]');
      await page.waitForSelector('.workspace[data-mobile-view="settings"] .settings-panel');
      assert.equal(await page.textContent('[data-action="service-icons-settings"] small'), 'Automatisch ophalen');
      await page.click('[data-action="service-icons-settings"]');
      await page.waitForSelector('#modal[open] #toggle-service-icons');
      assert.equal(await page.textContent('#modal-title'), 'Diensticonen');
      assert.deepEqual(await page.$$eval('#modal .about-copy p:not(#icons-error)', (paragraphs) => paragraphs.map((p) => p.textContent)), [
        'Herken diensten sneller aan hun eigen logo, met een warme messing omlijsting en lichte patina.',
        'Vesmar haalt het openbare icoon rechtstreeks bij de website op. Alleen het domein wordt gebruikt; je gebruikersnaam, wachtwoord en notities worden niet meegestuurd.',
        'De iconen worden versleuteld op dit apparaat bewaard. Bij uitschakelen blijven eerder bewaarde iconen zichtbaar.',
      ]);
      assert.equal(await toggleText(), 'Automatisch ophalen uitschakelen');
      await settled(page);
      await app.screenshot('service-icons-setting-1280x850');

      await page.click('#toggle-service-icons');
      await waitForToast(page, 'Alleen eerder bewaarde diensticonen worden getoond.');
      assert.equal(await page.$eval('#modal', (modal) => modal.open), false);
      assert.deepEqual(ok(await s.host.call('service_icon_status', {})), { enabled: false });
      assert.equal(await page.textContent('[data-action="service-icons-settings"] small'), 'Alleen bewaarde iconen');
      assert.equal(await page.getAttribute('.workspace', 'data-mobile-view'), 'settings', 'the redraw keeps the page');

      // The loader started again: every host is asked anew, stored logos come back, nothing is fetched.
      const visits = server.requests.length;
      await page.click('.sidebar [data-filter="all"]');
      await page.click('#toggle-categories');
      assert.deepEqual(await answered(page), [...ASKED].sort());
      await logosShown(page, LOGOS);
      assert.equal(server.requests.length, visits, 'switched off, no site is visited');

      await page.click('.sidebar [data-action="settings"]');
      await page.click('[data-action="service-icons-settings"]');
      await page.waitForSelector('#modal[open] #toggle-service-icons');
      assert.equal(await toggleText(), 'Automatisch ophalen inschakelen');
      await page.click('#toggle-service-icons');
      await waitForToast(page, 'Diensticonen worden automatisch opgehaald.');
      assert.equal(await page.textContent('[data-action="service-icons-settings"] small'), 'Automatisch ophalen');
      assert.deepEqual(ok(await s.host.call('service_icon_status', {})), { enabled: true });
      await assertClean(s);
    } finally {
      await closeBoth(s, server);
    }
  });

  test('a failed switch shows its message in the dialog and changes nothing', async () => {
    const s = await openVault({ entries: entries.slice(5) });
    const { page } = s;
    try {
      await page.click('.sidebar [data-action="settings"]');
      await page.click('[data-action="service-icons-settings"]');
      await page.waitForSelector('#modal[open] #toggle-service-icons');
      ok(await s.host.control('poison', { object: 'icons' }));
      await page.click('#toggle-service-icons');
      await page.waitForFunction(() => document.querySelector('#icons-error')?.textContent !== '');
      assert.equal(await page.textContent('#icons-error'), 'Het diensticoon is niet beschikbaar.');
      assert.equal(await page.$eval('#modal', (modal) => modal.open), true);
      assert.equal(await page.$eval('#toggle-service-icons', (button) => button.disabled), false);
      assert.equal(await page.textContent('[data-action="service-icons-settings"] small'), 'Automatisch ophalen');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
