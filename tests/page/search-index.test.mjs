// The list's kept search texts and title order: the same answers as reading each item afresh, and a
// changed item or another language never served a text kept for an earlier one.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { searchText } = await import('../../native-ui/locales/nl/types.mjs');
const { indexedSearchText, titleCompare, warmItems } = await import('../../native-ui/locales/nl/search-index.mjs');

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

// Items that count how often their search text is read; `later` holds the warming's next tasks until
// the test runs them.
function counted(count) {
  const reads = new Map();
  const items = Array.from({ length: count }, (_, n) => {
    const item = { id: `w${n}`, username: '', url: '', type: 'login', fields: {} };
    Object.defineProperty(item, 'title', {
      enumerable: true,
      get: () => {
        reads.set(item, (reads.get(item) ?? 0) + 1);
        return `Titel ${n}`;
      },
    });
    return item;
  });
  return { items, reads, read: () => [...reads.values()].reduce((sum, value) => sum + value, 0) };
}

// The page's warming of the search texts: each item's text worked out through the search index.
const warmSearchTexts = (items, locale, options) => warmItems(items, (item) => indexedSearchText(item, locale), options);

function taskQueue() {
  const tasks = [];
  return { later: (task) => tasks.push(task), runNext: () => tasks.shift()?.(), waiting: () => tasks.length };
}

test('a warming works the search texts out a share per task, and a search then reads no item again', () => {
  const { items, read } = counted(5);
  const queue = taskQueue();
  warmSearchTexts(items, 'nl-NL', { share: 2, later: queue.later });
  assert.equal(read(), 0, 'nothing is read in the task that starts the warming');
  const perTask = [];
  while (queue.waiting()) {
    queue.runNext();
    perTask.push(read());
  }
  assert.deepEqual(perTask, [2, 4, 5]);
  const kept = items.map((item) => indexedSearchText(item, 'nl-NL'));
  assert.equal(read(), 5, 'the search finds every text worked out');
  assert.deepEqual(kept, items.map((item) => searchText(item, 'nl-NL')));
});

test('a warming stops for a newer one and once its vault is no longer open', () => {
  for (const stop of ['a newer warming', 'the vault closed']) {
    const { items, read } = counted(4);
    const queue = taskQueue();
    let open = true;
    warmSearchTexts(items, 'nl-NL', { share: 1, later: queue.later, current: () => open });
    queue.runNext();
    if (stop === 'a newer warming') warmSearchTexts([], 'nl-NL', { later: () => {} });
    else open = false;
    queue.runNext();
    assert.equal(read(), 1, stop);
    assert.equal(queue.waiting(), 0, `${stop}: no task is left waiting`);
  }
});
