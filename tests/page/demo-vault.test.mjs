// The demonstration vault's items: valid by the page's own item check, fresh ids on every opening,
// and the made-up values the workspace shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { demoEntries } from '../../native-ui/locales/nl/demo-vault.mjs';
import './page-modules.mjs';

// vault.mjs reaches the bridge's module, and through it a module that the build generates.
const { validateEntries } = await import('../../native-ui/locales/nl/vault.mjs');

const NOW = '2026-03-04T05:06:07.089Z';

test('the nine items pass the item check unchanged', () => {
  const items = demoEntries(NOW, randomUUID);
  assert.equal(items.length, 9);
  assert.deepEqual(validateEntries(items), items);
  for (const item of items) {
    assert.equal(item.createdAt, NOW);
    assert.equal(item.updatedAt, NOW);
    for (const absent of ['deletedAt', 'extraFields', 'image']) assert.ok(!(absent in item), `${item.title} has no ${absent}`);
  }
});

test('every opening gives new ids and leaves the previous items untouched', () => {
  const first = demoEntries(NOW, randomUUID);
  const second = demoEntries('2026-03-04T05:07:00.000Z', randomUUID);
  const ids = new Set([...first, ...second].map((item) => item.id));
  assert.equal(ids.size, 18);
  second[0].fields.extra = 'x';
  second[1].fields.product = 'Iets anders';
  assert.equal(first[1].fields.product, 'Studio Suite');
  assert.equal(demoEntries(NOW, randomUUID)[1].fields.product, 'Studio Suite');
});

test('types, titles, favourites and secrets are those of the sample table', () => {
  const rows = demoEntries(NOW, randomUUID).map((item) => [item.type, item.title, item.favorite, item.password]);
  assert.deepEqual(rows, [
    ['login', 'Mijn dagelijkse account', true, 'Zomer-tulpenhoek-87!'],
    ['serial', 'Creatieve software', true, ''],
    ['server', 'Thuisserver', true, 'Fake-lampje-sleutelbos!'],
    ['cloudflare', 'Mijn domein', false, 'Fake-zonnebloem-87!'],
    ['internet', 'Internet thuis', false, 'Fake-kabelnet-87!'],
    ['streaming', 'Netflix-avond', true, 'Fake-filmavond-87!'],
    ['api', 'Een slimme koppeling', false, ''],
    ['wifi', 'Het thuisnetwerk', false, 'Zomer-tulpenhoek-lamp!'],
    ['note', 'Voor als je even wilt landen', false, ''],
  ]);
  const items = demoEntries(NOW, randomUUID);
  assert.match(items[4].fields.customerNumber, /^DEMO-\d{6}$/);
  assert.equal(items[3].fields.apiToken, 'FAKE-SLEUTEL-NUL-RECHTS');
  assert.equal(items[8].notes, 'Sluit de deur. Zet een kop thee.\n\nHier is ruimte om belangrijke dingen rustig terug te vinden.');
  // Addresses stay inside the ranges reserved for documentation and tests.
  assert.match(items[2].fields.host, /^192\.0\.2\.\d+$/);
  assert.match(items[7].fields.routerAddress, /^192\.0\.2\.\d+$/);
  assert.match(items[3].fields.domain, /\.(test|example|invalid)$/);
  assert.equal(items[0].username, items[3].username);
  assert.match(items[0].username, /@example\.(com|org|net)$/);
});
