// The bin's rules on whole item lists: retention in fixed days, order, and what each step leaves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DAY_MS, daysLeft, daysLeftText, emptyTrash, expiredItems, liveItems, moveToTrash, parseTime, purgeExpired,
  removeForGood, restoreFromTrash, trashedItems,
} from '../../native-ui/locales/nl/trash.mjs';

const HOUR = 3600000;
const deleted = Date.parse('2024-06-01T12:00:00.000Z');
const item = (id, more = {}) => ({ id, title: id, updatedAt: '2024-01-01T00:00:00.000Z', favorite: false, ...more });

test('days left and their texts, to the millisecond', () => {
  const binned = item('a', { deletedAt: new Date(deleted).toISOString() });
  const cases = [
    ['a moment after deleting', deleted + 1, 30, 'nog 30 dagen'],
    ['at the moment of deleting', deleted, 30, 'nog 30 dagen'],
    ['29 days and 1 hour later', deleted + 29 * DAY_MS + HOUR, 1, 'nog 1 dag'],
    ['28 days and 12 hours later', deleted + 28 * DAY_MS + 12 * HOUR, 2, 'nog 2 dagen'],
    ['one millisecond before the end', deleted + 30 * DAY_MS - 1, 1, 'nog 1 dag'],
    ['exactly 30 days later', deleted + 30 * DAY_MS, 0, 'verdwijnt bij de volgende opruiming'],
    ['long after', deleted + 400 * DAY_MS, 0, 'verdwijnt bij de volgende opruiming'],
  ];
  for (const [name, now, days, text] of cases) {
    assert.equal(daysLeft(binned, now), days, name);
    assert.equal(daysLeftText(daysLeft(binned, now)), text, name);
  }
  assert.equal(daysLeft(binned, deleted + DAY_MS, 7), 6);
});

test('an item whose 30 days end exactly now has expired; one a millisecond younger has not', () => {
  const now = deleted + 30 * DAY_MS;
  const items = [
    item('live'),
    item('old', { deletedAt: new Date(deleted).toISOString() }),
    item('young', { deletedAt: new Date(deleted + 1).toISOString() }),
  ];
  assert.deepEqual(expiredItems(items, now).map((entry) => entry.id), ['old']);
  assert.deepEqual(purgeExpired(items, now).map((entry) => entry.id), ['live', 'young']);
  const unchanged = purgeExpired(items, now - 1);
  assert.equal(unchanged, items, 'nothing expired: the very same list');
});

test('time texts are read as the item check accepts them: offsets, fractions, leap seconds', () => {
  assert.equal(parseTime('2024-06-01T14:00:00+02:00'), deleted);
  assert.equal(parseTime('2024-06-01 12:00:00.0009z'), deleted);
  assert.equal(parseTime('2024-06-01T12:00:00.1234Z'), deleted + 123);
  assert.equal(parseTime('2016-12-31T23:59:60Z'), Date.parse('2017-01-01T00:00:00Z'));
  // A time that cannot be read keeps the item: full retention, never expired.
  const unreadable = item('x', { deletedAt: 'gisteren' });
  assert.equal(daysLeft(unreadable, deleted), 30);
  assert.deepEqual(expiredItems([unreadable], Number.MAX_SAFE_INTEGER), []);
});

test('the bin lists the latest deletion first and keeps list order for equal times', () => {
  const items = [
    item('a', { deletedAt: '2024-06-01T12:00:00.000Z' }),
    item('live'),
    item('b', { deletedAt: '2024-06-03T12:00:00.000Z' }),
    item('c', { deletedAt: '2024-06-01T14:00:00+02:00' }),
    item('d', { deletedAt: '2024-06-02T12:00:00.000Z' }),
  ];
  assert.deepEqual(trashedItems(items).map((entry) => entry.id), ['b', 'd', 'a', 'c']);
  assert.deepEqual(liveItems(items).map((entry) => entry.id), ['live']);
  assert.deepEqual(emptyTrash(items).map((entry) => entry.id), ['live']);
});

test('moving, restoring and removing change only what they name, and never their input', () => {
  const items = Object.freeze([item('a', { favorite: true }), item('b', { deletedAt: '2024-06-01T12:00:00.000Z' })].map(Object.freeze));
  const moved = moveToTrash(items, 'a', '2024-07-01T00:00:00.000Z');
  assert.deepEqual(moved[0], { ...items[0], deletedAt: '2024-07-01T00:00:00.000Z' }, 'updatedAt stays');
  assert.equal(moveToTrash(items, 'b', 'later')[1].deletedAt, '2024-06-01T12:00:00.000Z', 'already in the bin');
  const restored = restoreFromTrash(moved, 'a', '2024-07-02T00:00:00.000Z');
  assert.deepEqual(restored[0], { ...items[0], updatedAt: '2024-07-02T00:00:00.000Z' });
  assert.ok(!Object.hasOwn(restored[0], 'deletedAt'));
  assert.equal(restoreFromTrash(items, 'a', 'x')[0], items[0], 'a live item stays as it is');
  assert.deepEqual(removeForGood(items, 'a').map((entry) => entry.id), ['a', 'b'], 'only bin items go for good');
  assert.deepEqual(removeForGood(items, 'b').map((entry) => entry.id), ['a']);
  assert.equal(items.length, 2);
});
