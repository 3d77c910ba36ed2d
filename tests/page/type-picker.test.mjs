// The type picker's keyboard movement around its grid and its marks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const { pickerTarget, pickerMarkup } = await import('../../native-ui/locales/nl/type-picker.mjs');
const { TYPE_KEYS } = await import('../../native-ui/locales/nl/types.mjs');

test('arrow keys, Home and End move around the grid and wrap modulo thirteen', () => {
  const cases = [
    ['ArrowRight', 0, 4, 1],
    ['ArrowRight', 12, 4, 0],
    ['ArrowLeft', 0, 4, 12],
    ['ArrowDown', 10, 4, 1],
    ['ArrowDown', 3, 2, 5],
    ['ArrowUp', 0, 2, 11],
    ['ArrowUp', 1, 4, 10],
    ['Home', 7, 4, 0],
    ['End', 2, 4, 12],
    ['ArrowDown', 5, 0, 6],
  ];
  for (const [key, from, columns, to] of cases) assert.equal(pickerTarget(key, from, columns), to, `${key} from ${from} in ${columns}`);
  for (const key of ['Enter', ' ', 'Tab', 'a', 'PageDown']) assert.equal(pickerTarget(key, 3, 4), null, key);
});

test('the selected type is marked, no other; the footer follows allowAll', () => {
  const cards = (html) => [...html.matchAll(/<button class="type-card([^"]*)" type="button" data-pick-type="(\w+)"[^>]*?( aria-current="true")?>/g)];
  const marked = cards(pickerMarkup({ title: 'T', subtitle: 'S', selected: 'router', allowAll: false }));
  assert.equal(marked.length, 13);
  assert.deepEqual(marked.filter((match) => match[1] === ' selected').map((match) => [match[2], Boolean(match[3])]), [['router', true]]);
  assert.equal(marked.findIndex((match) => match[2] === 'router'), 7, 'card VIII');
  const none = pickerMarkup({ title: '<b>', subtitle: 'S', selected: null, allowAll: true });
  assert.ok(!none.includes(' selected') && !none.includes('aria-current'));
  assert.ok(none.includes('data-pick-all') && !none.includes('>Annuleren<'));
  assert.ok(none.includes('<h2 id="modal-title">&lt;b&gt;</h2>'));
});

test('every type of the table has its card, numbered in table order, with a name and a caption', () => {
  const markup = pickerMarkup({ title: 'T', subtitle: 'S', selected: null, allowAll: false });
  const cards = [...markup.matchAll(/data-pick-type="(\w+)".*?"type-card-number" aria-hidden="true">([IVXLC]+)<\/span>.*?<strong>([^<]+)<\/strong><span class="type-card-caption">([^<]+)<\/span>/g)];
  assert.deepEqual(cards.map((card) => card[1]), TYPE_KEYS);
  assert.equal(new Set(cards.map((card) => card[2])).size, TYPE_KEYS.length, 'a numeral of its own on every card');
  assert.deepEqual([cards[0][2], cards[3][2], cards[8][2]], ['I', 'IV', 'IX']);
});
