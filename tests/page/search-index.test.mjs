// The list's kept search texts and title order: the same answers as reading each item afresh, and a
// changed item or another language never served a text kept for an earlier one.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { searchText } = await import('../../native-ui/locales/nl/types.mjs');
const { indexedSearchText, titleCompare } = await import('../../native-ui/locales/nl/search-index.mjs');

const server = {
  id: 'a', title: 'Kantoor SERVER', username: 'Root', url: '', type: 'server',
  fields: { host: 'srv.example', privateKey: 'sleutelmateriaal', port: '22' },
  extraFields: [{ id: 'e1', label: 'Rack', value: 'R12', secret: false }],
};

test('a kept search text is the item read afresh, until the item or the language changes', () => {
  assert.equal(indexedSearchText(server, 'nl-NL'), searchText(server, 'nl-NL'));
  assert.equal(indexedSearchText(server, 'nl-NL'), searchText(server, 'nl-NL'), 'asked again');
  const renamed = { ...server, title: 'Thuis İstanbul' };
  assert.equal(indexedSearchText(renamed, 'nl-NL'), searchText(renamed, 'nl-NL'));
  assert.ok(indexedSearchText(renamed, 'nl-NL').startsWith('thuis'), 'the saved version is read, not the old one');
  assert.ok(indexedSearchText(server, 'nl-NL').startsWith('kantoor'), 'the old version keeps its own text');
  // The interface language's lowering differs for some letters; a text lowered for one is not the other's.
  const turkish = { ...server, title: 'İ' };
  for (const locale of ['nl-NL', 'tr-TR', 'nl-NL']) assert.equal(indexedSearchText(turkish, locale), searchText(turkish, locale), locale);
});

test('the title order is the language\'s own comparison, ties kept in vault order', () => {
  const titles = ['beta', 'Bèta', 'alpha', 'Alpha', 'item 10', 'item 9', 'Zee', 'één', 'een', '', '42', 'ßtraat', 'strasse'];
  for (const language of ['nl', 'en']) {
    const compare = titleCompare(language);
    for (const a of titles) {
      for (const b of titles) assert.equal(Math.sign(compare({ title: a }, { title: b })), Math.sign(a.localeCompare(b, language)), `${a} ${b}`);
    }
  }
  const list = [{ title: 'b', n: 1 }, { title: 'a', n: 2 }, { title: 'b', n: 3 }, { title: 7, n: 4 }];
  assert.deepEqual(list.sort(titleCompare('nl')).map((entry) => entry.n), [4, 2, 1, 3]);
});
