// The page's table of item types against the vault core's own, and the readings made through it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import {
  ITEM_TYPES, TYPE_KEYS, getType, entryValue, entrySubtitle, detailFields, searchText,
} from '../../native-ui/locales/nl/types.mjs';
import './page-modules.mjs';

// vault.mjs reaches the bridge's module, and through it a module that the build generates.
const { TYPE_FIELD_LIMITS, validateEntries } = await import('../../native-ui/locales/nl/vault.mjs');

// The vault core's item-type table, the one declared source of the types, their fields and limits.
const coreTypeLimits = async () =>
  JSON.parse(await readFile(new URL('../../vesmar-core/src/items/type_limits.json', import.meta.url), 'utf8'));

test('the type table holds the core\'s type keys, field keys and limits, and nothing else', async () => {
  const core = await coreTypeLimits();
  assert.deepEqual([...TYPE_KEYS].sort(), Object.keys(core).sort());
  for (const key of TYPE_KEYS) {
    const own = ITEM_TYPES[key].fields.filter((field) => !field.core);
    assert.deepEqual(Object.fromEntries(own.map((field) => [field.key, field.max])), core[key], key);
    assert.deepEqual(TYPE_FIELD_LIMITS[key], core[key], `item check of ${key}`);
    // The values common to every item are checked outside the core's table, with these limits.
    for (const field of ITEM_TYPES[key].fields.filter((candidate) => candidate.core)) {
      assert.equal(field.max, { username: 320, password: 1024, url: 2048 }[field.key], `${key}.${field.key}`);
    }
    assert.equal(new Set(ITEM_TYPES[key].fields.map((field) => field.key)).size, ITEM_TYPES[key].fields.length);
  }
  assert.deepEqual(TYPE_KEYS, [
    'login', 'serial', 'server', 'cloudflare', 'api', 'database', 'wifi', 'router', 'email', 'internet', 'streaming',
    'note', 'custom',
  ]);
  assert.ok(Object.isFrozen(ITEM_TYPES) && Object.isFrozen(ITEM_TYPES.server.fields[0]));
});

test('an item filled to every limit of its type passes the item check; one unit more does not', () => {
  const base = {
    id: '3f2c1b0a-9e8d-4c7b-a6f5-e4d3c2b1a090', title: 'T', username: '', password: '', url: '', notes: '',
    createdAt: '2024-05-01T10:00:00.000Z', updatedAt: '2024-05-01T10:00:00.000Z', favorite: false,
  };
  for (const key of TYPE_KEYS) {
    const fields = {};
    const top = {};
    for (const field of ITEM_TYPES[key].fields) (field.core ? top : fields)[field.key] = 'x'.repeat(field.max);
    assert.doesNotThrow(() => validateEntries([{ ...base, ...top, type: key, fields }]), key);
    for (const field of ITEM_TYPES[key].fields.filter((candidate) => !candidate.core)) {
      const over = { ...fields, [field.key]: 'x'.repeat(field.max + 1) };
      assert.throws(() => validateEntries([{ ...base, type: key, fields: over }]), { message: 'Ongeldig itemveld.' }, `${key}.${field.key}`);
    }
  }
});

test('getType knows only the table\'s own keys', () => {
  assert.equal(getType(), ITEM_TYPES.login);
  assert.equal(getType('router'), ITEM_TYPES.router);
  for (const value of [null, 'toString', '__proto__', 'hasOwnProperty', 'Login', '', 7]) assert.equal(getType(value), null, String(value));
});

test('subtitles skip secrets and links and fall back to the type\'s label', () => {
  const cases = [
    ['a note', { type: 'note', fields: {} }, 'Veilige notitie'],
    ['a licence with only its key', { type: 'serial', fields: { licenseKey: 'AAAA-BBBB' } }, 'Licentie / serial key'],
    ['a login with only a website', { username: '', url: 'example.org' }, 'Login'],
    ['a login with a user name', { username: 'anna', url: 'example.org' }, 'anna'],
    ['a database: its engine before its host', { type: 'database', fields: { host: 'db.local', engine: 'PostgreSQL' } }, 'PostgreSQL'],
    ['a database without engine', { type: 'database', fields: { host: 'db.local', engine: '' } }, 'db.local'],
    ['a wifi network whose only value is its password', { type: 'wifi', password: 'geheim', fields: {} }, 'Wifi-netwerk'],
    ['an unknown type', { type: 'vault', fields: {} }, 'Item'],
  ];
  for (const [name, item, expected] of cases) assert.equal(entrySubtitle(item), expected, name);
});

test('detail fields are the type\'s fields followed by the extra fields, read by entryValue', () => {
  const item = {
    username: 'anna', password: 'p', url: 'u',
    extraFields: [
      { id: 'a1', label: 'PIN', value: '1234', secret: true },
      { id: 'b2', label: 'Klant', value: 'K-7', secret: false },
    ],
  };
  const fields = detailFields(item);
  assert.deepEqual(fields.map((field) => field.key), ['username', 'password', 'url', 'extra-a1', 'extra-b2']);
  assert.deepEqual(fields[3], { key: 'extra-a1', extraId: 'a1', label: 'PIN', secret: true });
  assert.deepEqual(fields.map((field) => entryValue(item, field)), ['anna', 'p', 'u', '1234', 'K-7']);
  assert.equal(entryValue({ type: 'server', fields: {} }, ITEM_TYPES.server.fields[0]), '');
  assert.equal(entryValue({ extraFields: [] }, { extraId: 'gone' }), '');
});

test('the search text holds names and plain values, never secrets, notes or dates', () => {
  const item = {
    title: 'Kantoor', username: 'root', password: 'zeer-geheim', url: 'https://ÉCOLE.example', notes: 'notitie',
    createdAt: '2024-05-01T10:00:00Z', type: 'server',
    fields: { host: 'srv.example', privateKey: 'sleutelmateriaal', port: '22' },
    extraFields: [
      { id: 'e1', label: 'Kluiscode', value: '998877', secret: true },
      { id: 'e2', label: 'Rack', value: 'R12', secret: false },
    ],
  };
  const text = searchText(item, 'nl-NL');
  for (const part of ['kantoor', 'root', 'école', 'server', 'srv.example', '22', 'kluiscode', 'rack', 'r12']) {
    assert.ok(text.includes(part), part);
  }
  for (const hidden of ['zeer-geheim', 'sleutelmateriaal', '998877', 'notitie', '2024']) assert.ok(!text.includes(hidden), hidden);
  // Fields are joined by single spaces, so a query may run from one field into the next.
  assert.ok(text.startsWith('kantoor root '));
  assert.ok(!searchText({ title: 'é' }, 'nl-NL').includes('e'));
});
