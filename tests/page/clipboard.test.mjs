// The one road to the clipboard: the native command for the user's own vault, the web view's
// clipboard for the demonstration vault, and no toast for a copy answered after a lock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyValue } from '../../native-ui/locales/nl/clipboard.mjs';

function world({ reply, failure, clipboardFails = false } = {}) {
  const sent = [];
  const notes = [];
  const written = [];
  return {
    sent,
    notes,
    written,
    invoke: async (command, args) => {
      sent.push([command, args]);
      if (failure !== undefined) throw failure;
      return reply;
    },
    clipboard: {
      writeText: async (value) => {
        if (clipboardFails) throw new Error('denied');
        written.push(value);
      },
    },
    notify: (text) => notes.push(text),
  };
}
const own = { key: 'sessie-1', demo: false };

test('the own vault copies through copy_sensitive and reports the native expiry', async () => {
  const cases = [
    [{ expiresInSeconds: 60 }, 'Tijdelijk gekopieerd. Deze kopie wordt na één minuut gewist.'],
    [{ expiresInSeconds: 30 }, 'Tijdelijk gekopieerd.'],
    [null, 'Tijdelijk gekopieerd.'],
  ];
  for (const [reply, note] of cases) {
    const w = world({ reply });
    assert.equal(await copyValue({ value: 'geheim', session: own, native: true, ...w }), true);
    assert.deepEqual(w.sent, [['copy_sensitive', { sessionId: 'sessie-1', value: 'geheim' }]]);
    assert.deepEqual(w.written, [], 'the web view clipboard is never used for the own vault');
    assert.deepEqual(w.notes, [note]);
  }
});

test('failures show the native text, or a fallback; nothing is shown for a vault no longer open', async () => {
  const failing = world({ failure: new Error('Dit veld kan niet naar het klembord worden gekopieerd.') });
  assert.equal(await copyValue({ value: 'a\u0000b', session: own, ...failing }), false);
  assert.deepEqual(failing.notes, ['Dit veld kan niet naar het klembord worden gekopieerd.']);
  const silent = world({ failure: new Error('') });
  await copyValue({ value: 'x', session: own, ...silent });
  assert.deepEqual(silent.notes, ['Kopiëren is niet gelukt. Probeer opnieuw.']);
  for (const failure of [undefined, new Error('Je kluis is vergrendeld. Open hem opnieuw.')]) {
    const late = world({ reply: { expiresInSeconds: 60 }, failure });
    await copyValue({ value: 'x', session: own, ...late, isCurrent: () => false });
    assert.deepEqual(late.notes, [], 'a copy answered after a lock shows nothing');
  }
  const none = world();
  assert.equal(await copyValue({ value: 'x', session: null, ...none }), false);
  assert.deepEqual([none.sent, none.notes], [[], []]);
});

test('the demonstration vault uses the web view clipboard and sends no command', async () => {
  const w = world();
  assert.equal(await copyValue({ value: 'demo', session: { demo: true, entries: [] }, ...w }), true);
  assert.deepEqual([w.sent, w.written, w.notes], [[], ['demo'], ['Gekopieerd. De waarde staat nu op je klembord.']]);
  const denied = world({ clipboardFails: true });
  assert.equal(await copyValue({ value: 'demo', session: { demo: true }, ...denied }), false);
  assert.deepEqual(denied.notes, ['Klembordtoegang is niet beschikbaar. Toon de waarde en kopieer die zelf.']);
});
