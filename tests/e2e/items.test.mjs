// Items of all thirteen types through the page's editor, favourite mark and bin, with vault.json
// opened by an independent implementation after every step; and the search on every keystroke.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { ITEM_TYPES, TYPE_KEYS } from '../../native-ui/locales/nl/types.mjs';
import { assertClean, item, openVault, storedData, vaultReader, waitForSave, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();

// A value for every field that fits its limit and tells where it came from.
function sample(type, field) {
  if (field.input === 'date') return '2026-03-31';
  if (field.max <= 8) return '8443';
  if (field.max <= 32) return '0420';
  if (field.secret) return `geheim-${field.key}-${type}`;
  if (field.link) return `${type}.example.org`;
  return `${field.label} ${type}`;
}

// What the test compares of each stored item.
const shape = (entry) => ({
  id: entry.id,
  title: entry.title,
  type: entry.type,
  fields: entry.fields,
  username: entry.username,
  password: entry.password,
  url: entry.url,
  notes: entry.notes,
  favorite: entry.favorite,
  inBin: typeof entry.deletedAt === 'string',
  extraFields: entry.extraFields,
});

describe('items of every type', { skip }, () => {
  let reader;
  before(() => {
    reader = vaultReader();
  });
  after(() => reader?.close());

  test('are added, edited, favourited, binned, restored and deleted for good; vault.json follows every step', async () => {
    const s = await openVault();
    const { page, host } = s;
    const expected = [];
    const stamps = new Map();

    // Performs one page step that saves, then checks vault.json against the expected list; `learn`
    // takes from the stored list what only the page decides (a new item's id).
    async function step(name, act, settle, learn = () => {}) {
      const previous = await storedData(host);
      await act();
      await waitForSave(host, previous);
      await settle();
      const stored = await reader.read(host);
      learn(stored);
      assert.deepEqual(stored.map(shape), expected.map(({ createdAt, updatedAt, ...rest }) => rest), name);
      return stored;
    }
    const storedItem = (stored, id) => stored.find((entry) => entry.id === id);
    const showItem = async (id, title) => {
      await page.fill('#search', title);
      await page.click(`[data-item="${id}"]`);
      await page.waitForSelector('#item-detail .detail-identity');
    };

    try {
      for (const type of TYPE_KEYS) {
        const definition = ITEM_TYPES[type];
        const values = Object.fromEntries(definition.fields.map((field) => [field.key, sample(type, field)]));
        const model = {
          id: null,
          title: `Archief ${type}`,
          type,
          fields: Object.fromEntries(definition.fields.filter((field) => !field.core).map((field) => [field.key, values[field.key]])),
          username: values.username ?? '',
          password: values.password ?? null,
          url: values.url ?? '',
          notes: `Aantekening bij ${type}\nmet een tweede regel`,
          favorite: false,
          inBin: false,
          extraFields: [],
        };
        expected.push(model);

        const known = new Set(expected.map((entry) => entry.id));
        let stored = await step(`add ${type}`, async () => {
          await page.click('.add-item');
          await page.click(`[data-pick-type="${type}"]`);
          await page.fill('#entry-title', model.title);
          for (const [key, value] of Object.entries(values)) await page.fill(`#entry-${key}`, value);
          // The notes sit behind "Aantekeningen", open from the start only for a note.
          if (type !== 'note') await page.click('.editor-more summary');
          await page.fill('#entry-notes', model.notes);
          await page.click('#save-entry');
        }, () => waitForToast(page, 'Opgeborgen. Je item is opgeslagen.'), (list) => {
          const added = list.find((entry) => !known.has(entry.id));
          model.id = added.id;
          // A type without a password field keeps the password the editor generated for a new item.
          if (model.password === null) {
            assert.match(added.password, /^[a-km-zA-HJ-NP-Z2-9!@#$%&*+\-=?]{24}$/, `${type} keeps a generated password`);
            model.password = added.password;
          }
        });
        const first = storedItem(stored, model.id);
        stamps.set(type, first.createdAt);
        assert.equal(first.createdAt, first.updatedAt);

        stored = await step(`edit ${type}`, async () => {
          await page.click('[data-action="edit"]');
          await page.waitForSelector('#entry-form');
          model.title = `${model.title} (bewerkt)`;
          await page.fill('#entry-title', model.title);
          model.notes = 'Bijgewerkt.';
          await page.fill('#entry-notes', model.notes);
          await page.click('#save-entry');
        }, () => waitForToast(page, 'Opgeborgen. Je item is opgeslagen.'));
        const edited = storedItem(stored, model.id);
        assert.equal(edited.createdAt, stamps.get(type), 'an edit keeps the creation time');
        assert.ok(edited.updatedAt > edited.createdAt, 'and moves the update time');
        assert.equal(stored.at(-1).id, model.id, 'and the item keeps its place');

        await step(`favourite ${type}`, async () => {
          model.favorite = true;
          await page.click('[data-action="favorite"]');
        }, () => page.waitForSelector('.favorite-button.is-favorite'));

        await step(`bin ${type}`, async () => {
          model.inBin = true;
          await page.click('[data-action="delete"]');
        }, () => waitForToast(page, 'Verplaatst naar Recent verwijderd.'));

        stored = await step(`restore ${type}`, async () => {
          model.inBin = false;
          await page.click('.sidebar [data-filter="bin"]');
          await page.click(`[data-item="${model.id}"]`);
          await page.click('[data-action="bin-restore"]');
        }, () => waitForToast(page, 'Teruggezet.'));
        assert.ok(storedItem(stored, model.id).updatedAt > edited.updatedAt, 'a restore moves the update time');
        await page.click('.sidebar [data-filter="all"]');
      }

      for (const model of [...expected]) {
        await showItem(model.id, model.title);
        await step(`bin ${model.type} again`, async () => {
          model.inBin = true;
          await page.click('[data-action="delete"]');
        }, () => waitForToast(page, 'Verplaatst naar Recent verwijderd.'));
        await step(`delete ${model.type} for good`, async () => {
          expected.splice(expected.indexOf(model), 1);
          await page.click('.sidebar [data-filter="bin"]');
          await page.click(`[data-item="${model.id}"]`);
          await page.click('[data-action="bin-delete"]');
          await page.click('#forgood-confirm');
        }, () => waitForToast(page, 'Definitief verwijderd.'));
        await page.click('.sidebar [data-filter="all"]');
      }
      assert.deepEqual(await reader.read(host), []);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});

describe('search', { skip }, () => {
  test('narrows the list on every keystroke, inside names and plain values only', async () => {
    const entries = [
      item(1, 'Bank van de Stad', { username: 'anna@stad.example' }),
      item(2, 'Bankpas reserve', { notes: 'niet de hoofdbank' }),
      item(3, 'Bakkerij', { username: 'bestellingen' }),
      item(4, 'Webwinkel', { password: 'bankgeheim', notes: 'bank' }),
      item(5, 'Kantoor', { type: 'server', fields: { host: 'bankserver.example', privateKey: 'bank' } }),
      item(6, 'Bibliotheek'),
    ];
    const s = await openVault({ entries });
    const { page } = s;
    try {
      const shown = () => page.$$eval('#item-list .item-row', (rows) => rows.map((row) => row.querySelector('strong').textContent));
      const steps = [
        ['b', ['Bakkerij', 'Bank van de Stad', 'Bankpas reserve', 'Bibliotheek', 'Kantoor', 'Webwinkel']],
        ['a', ['Bakkerij', 'Bank van de Stad', 'Bankpas reserve', 'Kantoor']],
        ['n', ['Bank van de Stad', 'Bankpas reserve', 'Kantoor']],
        ['k', ['Bank van de Stad', 'Bankpas reserve', 'Kantoor']],
        ['p', ['Bankpas reserve']],
      ];
      await page.click('#search');
      for (const [key, titles] of steps) {
        await page.keyboard.press(key);
        assert.deepEqual(await shown(), titles, `after "${await page.inputValue('#search')}"`);
      }
      assert.equal(await page.textContent('#list-label'), 'ZOEKRESULTATEN');
      assert.equal(await page.textContent('#list-count'), '1 item');
      await page.keyboard.press('Backspace');
      assert.deepEqual(await shown(), ['Bank van de Stad', 'Bankpas reserve', 'Kantoor']);
      await page.keyboard.type('x');
      assert.deepEqual(await shown(), []);
      assert.equal(await page.textContent('#item-list h3'), 'Niets gevonden.');
      // A secret, a private key and the notes are never searched; an empty query lists everything again.
      await page.fill('#search', 'geheim');
      assert.deepEqual(await shown(), []);
      await page.fill('#search', '');
      await page.waitForSelector('#item-list .desktop-item-category');
      assert.equal(await page.textContent('#list-count'), '6 items');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});
