// The recovery key's text forms and the sheet a print holds, and how a commit's answer is handed on.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';
import { KEY_LENGTH, KEY_SYMBOLS, groupKey, keyComplete, keyRows, lastGroup } from '../../native-ui/locales/nl/recovery.mjs';

const { recoveryKeyMarkup, recoveryPrintMarkup } = await import('../../native-ui/locales/nl/safety-markup.mjs');
const { deliverCommit } = await import('../../native-ui/locales/nl/credential-flow.mjs');

const KEY = 'ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345-6789-ABCD';

describe('the recovery key text', () => {
  test('the alphabet leaves out the look-alikes', () => {
    assert.equal(KEY_SYMBOLS.length, 32);
    for (const char of 'IO01') assert.ok(!KEY_SYMBOLS.includes(char), char);
    assert.equal(KEY_LENGTH, 36);
  });

  for (const [name, typed, expected] of [
    ['lower case with spaces between the groups', KEY.toLowerCase().replaceAll('-', ' '), KEY],
    ['without separators', KEY.replaceAll('-', ''), KEY],
    ['as shown', KEY, KEY],
    ['look-alikes and other characters are dropped, never mapped', 'ab-I-O-0-1 cd efgh', 'ABCD-EFGH'],
    ['a 37th symbol is dropped', `${KEY}Z`, KEY],
    ['a group that is not full yet', 'abcde', 'ABCD-E'],
    ['nothing typed', '', ''],
    ['a value that is not text', null, ''],
  ]) {
    test(`groupKey: ${name}`, () => assert.equal(groupKey(typed), expected));
  }

  test('keyComplete holds for exactly 36 symbols', () => {
    assert.equal(keyComplete(KEY.toLowerCase()), true);
    assert.equal(keyComplete(KEY.slice(0, -1)), false);
    assert.equal(keyComplete(KEY.replace('A', 'I')), false, 'a dropped look-alike leaves the key short');
  });

  test('the last group and the printed rows', () => {
    assert.equal(lastGroup(KEY), 'ABCD');
    assert.deepEqual(keyRows(KEY), ['ABCD-EFGH-JKLM', 'NPQR-STUV-WXYZ', '2345-6789-ABCD']);
  });

  test('the sheet holds title, date, label, the rows and the advice, all escaped', () => {
    const html = recoveryPrintMarkup({ key: KEY, date: '16 <december> 2026' });
    assert.ok(html.startsWith('<h1>VESMAR — HERSTELSLEUTEL</h1><p class="print-date">Gemaakt op 16 &lt;december&gt; 2026</p>'));
    assert.ok(html.includes('<div class="print-key" translate="no"><div>ABCD-EFGH-JKLM</div><div>NPQR-STUV-WXYZ</div><div>2345-6789-ABCD</div></div>'));
    assert.equal(html.split('<p>').length - 1, 3, 'why and the two pieces of advice');
  });

  test('the key screen shows the same three rows, the key reading whole in its text', () => {
    const html = recoveryKeyMarkup({ key: KEY, canPrint: true });
    const shown = html.match(/<div id="recovery-key" class="recovery-key" translate="no">(.*?)<\/div>/)[1];
    const rows = [...shown.matchAll(/<span class="recovery-key-row">([^<]*)<\/span>/g)].map((match) => match[1]);
    assert.deepEqual(rows, keyRows(KEY));
    // Between the rows only the hidden joint: no hyphen is left at the end of a drawn line.
    assert.equal(shown.replaceAll(/<span class="recovery-key-row">[^<]*<\/span>/g, '|'),
      '|<span class="recovery-key-joint">-</span>|<span class="recovery-key-joint">-</span>|');
    assert.equal(shown.replaceAll(/<[^>]+>/g, ''), KEY);
  });
});

describe('deliverCommit', () => {
  const envelope = { data: 'bmV3' };
  const committed = { committed: true, locked: false, key: 'k', envelope, entries: [] };
  for (const [name, answer, epochNow, expected] of [
    ['an open answer on the same epoch goes on whole', committed, 3, committed],
    ['a lock in between keeps only the envelope', committed, 4, { committed: true, locked: true, envelope }],
    ['a locked answer keeps only the envelope', { committed: true, locked: true, envelope }, 3, { committed: true, locked: true, envelope }],
  ]) {
    test(name, () => {
      let adopted = null;
      deliverCommit(answer, { current: () => epochNow === 3 }, (value) => {
        adopted = value;
      });
      assert.deepEqual(adopted, expected);
    });
  }

  for (const [name, answer] of [
    ['without committed', { envelope }],
    ['without envelope', { committed: true, locked: false, key: 'k' }],
    ['no answer at all', null],
  ]) {
    test(`an incomplete answer fails: ${name}`, () => {
      assert.throws(() => deliverCommit(answer, { current: () => true }, () => assert.fail('adopted')), { message: 'Onvolledige bevestiging. Open je kluis opnieuw.' });
    });
  }
});
