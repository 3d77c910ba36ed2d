// Pictures of the workspace, the editor, the type picker, the generator and the bin at the default
// window size and at the smallest one, taken from a vault of believable items.
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { NARROW, WIDE, assertClean, item, openVault, settled } from './vault-session.mjs';

const skip = await pageMissing();
const day = (n) => new Date(Date.now() - n * 86400000).toISOString();

const entries = [
  item(1, 'Bank van de Stad', {
    username: 'anna.verbeek@stad.example',
    password: 'Gr0te-Kl0k!-Toren',
    url: 'www.bankvandestad.example/inloggen',
    favorite: true,
    notes: 'Nieuwe pas aangevraagd in maart.\nPincode ligt bij de notaris.',
    type: 'login',
    fields: {},
    extraFields: [{ id: '0f9e8d7c-6b5a-4c3d-8e1f-0a1b2c3d4e5f', label: 'Klantnummer', value: '0042-118', secret: false }],
  }),
  item(2, 'Werkmail', {
    type: 'email',
    fields: { imapHost: 'imap.atelier.example', imapPort: '993', smtpHost: 'smtp.atelier.example', smtpPort: '587' },
    username: 'anna@atelier.example',
    password: 'p',
    url: 'mail.atelier.example',
  }),
  item(3, 'Thuisnetwerk', { type: 'wifi', fields: { ssid: 'Studeerkamer', security: 'WPA3' }, password: 'lang-wifi-wachtwoord' }),
  item(4, 'Webserver', {
    type: 'server',
    fields: { host: 'srv01.atelier.example', port: '22', protocol: 'SSH', provider: 'Noorderhost' },
    username: 'deploy',
    password: 'q',
  }),
  item(5, 'Fotobewerking', { type: 'serial', fields: { product: 'Lichtkamer Pro', licenseKey: 'LKP-2291-AF7Q', version: '12.4' } }),
  item(6, 'Klantendatabase', { type: 'database', fields: { engine: 'PostgreSQL', host: 'db.atelier.example', port: '5432' } }),
  item(7, 'Recept van oma', { type: 'note', fields: {}, notes: 'Drie eieren, een snufje zout.' }),
  item(8, 'Filmhuis', { type: 'streaming', fields: { service: 'Filmhuis', profile: 'Anna' }, favorite: true, url: 'filmhuis.example' }),
  item(9, 'Oude router', { type: 'router', fields: { model: 'Lantaarn 7' }, deletedAt: day(3) }),
  item(10, 'Vorige provider', { type: 'internet', fields: { provider: 'Glasnet' }, deletedAt: day(26) }),
];

describe('workspace screens', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    const narrow = viewport.width <= 700;
    test(`workspace, editor, type picker, generator and bin at ${size}`, async () => {
      const s = await openVault({ entries, viewport });
      const { page, app } = s;
      const picture = async (name) => {
        await settled(page);
        await app.screenshot(`${name}-${size}`);
      };
      try {
        if (narrow) {
          await picture('workspace-categories');
          await page.click('.category-row[data-filter="all"]');
        } else {
          await page.click('.sidebar [data-filter="all"]');
          await page.click('#toggle-categories');
        }
        await page.click(`[data-item="${entries[0].id}"]`);
        await page.click('[data-action="reveal-field"][data-field="password"]');
        await picture('workspace');

        await page.click('.add-item');
        await picture('type-picker');
        await page.click('[data-pick-type="server"]');
        await page.fill('#entry-title', 'Back-upserver');
        await page.fill('#entry-host', 'backup.atelier.example');
        await page.fill('#entry-port', '2222');
        await page.click('#add-extra-field');
        await page.fill('[data-extra-label]', 'Rack');
        await page.fill('[data-extra-value]', 'B-12');
        await page.focus('#entry-title');
        await page.evaluate(() => {
          document.querySelector('#modal').scrollTop = 0;
        });
        await picture('editor');
        await page.keyboard.press('Escape');

        await page.evaluate(() => document.querySelector('[data-action="generator"]').click());
        await picture('generator');
        await page.keyboard.press('Escape');

        await page.click(narrow ? '[data-action="mobile-bin"]' : '.sidebar [data-filter="bin"]');
        if (!narrow) await page.click(`[data-item="${entries[8].id}"]`);
        await picture('bin');
        if (narrow) {
          await page.click(`[data-item="${entries[8].id}"]`);
          await picture('bin-item');
        }
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});
