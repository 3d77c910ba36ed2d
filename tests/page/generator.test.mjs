// The password generator's random source: rejection sampling must leave no residue favoured, and the
// passwords must hold what the generator promises.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import './page-modules.mjs';

// vault.mjs reaches the bridge's module, and through it a module that the build generates.
const { randomInteger, generatePassword } = await import('../../native-ui/locales/nl/vault.mjs');

// The page draws from the engine's Web Crypto, which Debian 12's Node.js 18 does not put on the global
// object by itself.
if (globalThis.crypto === undefined) globalThis.crypto = webcrypto;

const RANGE = 2 ** 32;

// Replaces the engine's random source by a fixed sequence of 32-bit numbers, and counts the draws.
function withSource(values, run) {
  const original = Object.getOwnPropertyDescriptor(globalThis.crypto, 'getRandomValues')
    ?? Object.getOwnPropertyDescriptor(Object.getPrototypeOf(globalThis.crypto), 'getRandomValues');
  let next = 0;
  Object.defineProperty(globalThis.crypto, 'getRandomValues', {
    configurable: true,
    value(array) {
      assert.ok(array instanceof Uint32Array && array.length === 1, 'one unsigned 32-bit number at a time');
      assert.ok(next < values.length, 'the source ran dry');
      array[0] = values[next++];
      return array;
    },
  });
  try {
    return { result: run(), draws: next };
  } finally {
    delete globalThis.crypto.getRandomValues;
    if (!('getRandomValues' in globalThis.crypto)) Object.defineProperty(globalThis.crypto, 'getRandomValues', original);
  }
}

test('every accepted number maps to one residue, each residue equally often; the rest is drawn again', () => {
  const limits = [];
  for (let limit = 1; limit <= 64; limit += 1) limits.push(limit);
  limits.push(1000, 65536, 3 ** 19, 2 ** 31 - 1, 2 ** 31 + 1, 3000000000, RANGE - 1, RANGE);
  for (const limit of limits) {
    const cutOff = RANGE - (RANGE % limit);
    // Every rejected number, exhaustively where the tail is small: each is followed by a fresh draw.
    const tail = RANGE - cutOff;
    const rejected = tail <= 4096 ? Array.from({ length: tail }, (_, i) => cutOff + i) : [cutOff, cutOff + 1, RANGE - 1];
    for (const value of rejected) {
      const { result, draws } = withSource([value, 5], () => randomInteger(limit));
      assert.equal(draws, 2, `${value} must be refused for limit ${limit}`);
      assert.equal(result, 5 % limit);
    }
    // The last whole block below the cut-off and the first block give every residue exactly once.
    if (limit <= 4096) {
      for (const start of [0, cutOff - limit]) {
        const seen = new Array(limit).fill(0);
        for (let value = start; value < start + limit; value += 1) {
          const { result, draws } = withSource([value], () => randomInteger(limit));
          assert.equal(draws, 1);
          seen[result] += 1;
        }
        assert.ok(seen.every((count) => count === 1), `limit ${limit} from ${start}`);
      }
    } else {
      assert.equal(withSource([cutOff - 1], () => randomInteger(limit)).result, (cutOff - 1) % limit);
    }
  }
  assert.equal(withSource([RANGE - 1], () => randomInteger(RANGE)).result, RANGE - 1, '2^32 has no rejected tail');
});

test('limits outside 1 to 2^32 are refused before anything is drawn', () => {
  for (const limit of [0, -1, 1.5, RANGE + 1, Number.NaN, '8', 2 ** 53]) {
    const { draws } = withSource([], () => assert.throws(() => randomInteger(limit), { message: 'Ongeldig willekeurig bereik.' }));
    assert.equal(draws, 0, String(limit));
  }
  assert.equal(randomInteger(1), 0);
});

test('passwords hold one character of every group in use, from the stated alphabet only', () => {
  const groups = [/[abcdefghijkmnopqrstuvwxyz]/, /[ABCDEFGHJKLMNPQRSTUVWXYZ]/, /[23456789]/, /[!@#$%&*+\-=?]/];
  for (let run = 0; run < 300; run += 1) {
    const full = generatePassword();
    assert.equal(full.length, 24);
    assert.match(full, /^[a-km-zA-HJ-NP-Z2-9!@#$%&*+\-=?]+$/);
    for (const group of groups) assert.match(full, group);
    const letters = generatePassword(12, { numbers: false, symbols: false });
    assert.match(letters, /^[a-km-zA-HJ-NP-Z]{12}$/);
    assert.match(letters, groups[0]);
    assert.match(letters, groups[1]);
  }
  assert.equal(generatePassword(64, { symbols: false }).length, 64);
  assert.doesNotMatch(generatePassword(40, { symbols: false }), /[!@#$%&*+\-=?]/);
  for (const length of [11, 65, 12.5, '24', 0]) {
    assert.throws(() => generatePassword(length), { message: 'Kies een lengte van 12 tot en met 64 tekens.' }, String(length));
  }
});

test('the first characters are drawn per group and the shuffle runs from the last position down', () => {
  // With every draw 0: one "a", one "A", one "2", one "!", then "a" from the whole alphabet, and each
  // swap of position i with position 0.
  const zeros = new Array(64).fill(0);
  const { result, draws } = withSource(zeros, () => generatePassword(12));
  assert.equal(draws, 4 + 8 + 11);
  const start = ['a', 'A', '2', '!', ...'aaaaaaaa'];
  for (let i = start.length - 1; i > 0; i -= 1) [start[i], start[0]] = [start[0], start[i]];
  assert.equal(result, start.join(''));
});
