// The workspace's markup of one field and of rows and details: links only to http and https, opened
// without opener or referrer; every outside text escaped; secrets masked whatever their length.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const workspaceModule = await import('../../native-ui/locales/nl/workspace.mjs');
const { fieldHtml, rowMarkup, detailMarkup, MASK } = workspaceModule;
const { ITEM_TYPES } = await import('../../native-ui/locales/nl/types.mjs');

const website = ITEM_TYPES.login.fields.find((field) => field.key === 'url');
const password = ITEM_TYPES.login.fields.find((field) => field.key === 'password');
const anchors = (html) => [...html.matchAll(/<a\b[^>]*>/g)].map((match) => match[0]);

test('a link field becomes a link only for http and https, without opener or referrer', () => {
  const cases = [
    ['bank.example', 'https://bank.example/', 'bank.example'],
    ['www.Bank.example/login?x=1', 'https://www.bank.example/login?x=1', 'bank.example'],
    ['http://intranet.example:8080/a', 'http://intranet.example:8080/a', 'intranet.example'],
    ['https://x.example/"><script>', 'https://x.example/%22%3E%3Cscript%3E', 'x.example'],
  ];
  for (const [value, href, text] of cases) {
    const html = fieldHtml({ url: value }, website, false);
    const [anchor, ...more] = anchors(html);
    assert.equal(more.length, 0, value);
    assert.equal(anchor, `<a href="${href}" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">`, value);
    assert.ok(html.includes(`>${text}<svg`), `${value} shows ${text}`);
  }
  for (const value of ['javascript:alert(1)', 'JavaScript://%0aalert(1)', 'data:text/html,<b>x</b>', 'ftp://files.example', 'file:///etc/passwd', 'http://']) {
    const html = fieldHtml({ url: value }, website, false);
    assert.deepEqual(anchors(html), [], value);
    assert.ok(!html.includes('<b>') && !html.includes('href'), value);
  }
  assert.ok(fieldHtml({ url: 'javascript:alert(1)' }, website, false).includes('>javascript:alert(1)</span>'));
});

test('secrets are masked with the same nineteen characters until revealed, and then escaped', () => {
  for (const value of ['Q', 'Zq'.repeat(512), '<img src=x onerror=alert(1)>']) {
    const masked = fieldHtml({ password: value }, password, false);
    assert.ok(masked.includes(`<span class="secret-value">${MASK}</span>`));
    assert.ok(!masked.includes(value) && !masked.includes('onerror'));
  }
  assert.equal(MASK.length, 19);
  const shown = fieldHtml({ password: '<img src=x onerror=alert(1)>' }, password, true);
  assert.ok(shown.includes('<span class="secret-value revealed">&lt;img src=x onerror=alert(1)&gt;</span>'));
  assert.ok(shown.includes('aria-label="Wachtwoord verbergen" aria-pressed="true"'));
  assert.ok(fieldHtml({ password: '' }, password, false).includes('aria-label="Wachtwoord kopiëren" disabled'));
});

test('titles, labels, subtitles and extra-field keys from the vault reach the markup as text', () => {
  const hostile = '<img src=x onerror=alert(1)>"\'&';
  const escaped = '&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;';
  const entry = { id: `a"b`, title: hostile, favorite: true, type: 'login', notes: hostile, updatedAt: '' };
  const row = rowMarkup(entry, { selected: false, inBin: false, subtitle: hostile, badge: '', serviceIcon: false });
  assert.ok(!row.includes('<img src=x'));
  assert.ok(row.includes(`<strong>${escaped}</strong><span>${escaped}</span>`));
  assert.ok(row.includes('data-item="a&quot;b"') && row.includes(`aria-label="${escaped} verwijderen"`));
  const extra = { key: `extra-"x`, extraId: '"x', label: hostile, secret: false };
  const field = fieldHtml({ extraFields: [{ id: '"x', label: hostile, value: hostile, secret: false }] }, extra, false);
  assert.ok(field.includes(`<span class="field-label">${escaped}</span>`) && field.includes('data-field="extra-&quot;x"'));
  const detail = detailMarkup(entry, { inBin: false, badge: '', banner: '', fields: [], updated: hostile });
  assert.ok(!detail.includes('<img src=x'));
  assert.ok(detail.includes(`<h2>${escaped}</h2>`) && detail.includes(`<p>${escaped}</p>`));
});

test('the settings page shows an entry only where it applies and its screen exists', () => {
  const { workspaceMarkup } = workspaceModule;
  const actionsOf = (options) => {
    const html = workspaceMarkup({
      brand: '', entries: [], demo: false, status: 'Alleen dit apparaat', serviceIcons: { enabled: true }, appInfo: { version: '1.0.1' },
      safety: { bin: true, binCount: 0, recovery: 'off' }, ...options,
    });
    const panel = html.slice(html.indexOf('<section class="settings-panel"'), html.indexOf('</section>', html.indexOf('settings-panel')));
    return [...panel.matchAll(/<button type="button" data-action="([^"]+)"/g)].map((match) => match[1]);
  };
  const always = ['generator', 'language', 'about', 'lock'];
  const every = () => true;
  const cases = [
    ['every screen, own vault', { opens: every }, ['sync', 'backup', 'excel', 'service-icons-settings', 'change-password', 'recovery', ...always]],
    ['every screen, demonstration vault', { opens: every, demo: true, safety: { bin: true, binCount: 0, recovery: 'none' } },
      ['sync', 'backup', 'service-icons-settings', ...always]],
    ['no icon setting known', { opens: every, serviceIcons: null }, ['sync', 'backup', 'excel', 'change-password', 'recovery', ...always]],
    ['no screens behind the entries yet', { opens: () => false }, ['sync', ...always]],
    ['only the icon screen', { opens: (action) => action === 'service-icons-settings' }, ['sync', 'service-icons-settings', ...always]],
  ];
  for (const [name, options, expected] of cases) assert.deepEqual(actionsOf(options), expected, name);
  const html = workspaceMarkup({
    brand: '', entries: [], demo: false, status: '<b>x</b>', serviceIcons: null, appInfo: {}, safety: { bin: false, binCount: 0, recovery: 'none' },
    opens: () => false,
  });
  assert.ok(html.includes('<small class="sync-status">&lt;b&gt;x&lt;/b&gt;</small>'));
  assert.ok(html.includes('Over Vesmar<small>Versie niet beschikbaar</small>'));
  assert.equal((html.match(/class="settings-group"/g) ?? []).length, 2, 'no empty groups');
});
