// The benchmarks' vault: 2,000 items of every type with filled fields, the vault's own ceiling, how a
// series of times is reported, and the page side of the workspace's steps (list-clock.js).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TYPE_KEYS, ITEM_TYPES } from '../../native-ui/locales/nl/types.mjs';
import { item } from '../../tests/e2e/vault-session.mjs';

// The figures are the release build's: the browser tests' sanitizer testhost would time its checks.
// VESMAR_TESTHOST names another.
process.env.VESMAR_TESTHOST ??= path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build/release/app/vesmar-testhost');

export const COUNT = 2000;
const WORDS = ['Kantoor', 'Bank', 'Werk', 'Thuis', 'Archief', 'Studio', 'Winkel', 'Vereniging', 'Familie', 'Project'];

export function vaultItems() {
  return Array.from({ length: COUNT }, (_, n) => {
    const type = TYPE_KEYS[n % TYPE_KEYS.length];
    const fields = {};
    for (const field of ITEM_TYPES[type].fields) {
      if (!field.core) fields[field.key] = field.input === 'date' ? '2026-01-31' : `${field.key}-${n}`.slice(0, field.max);
    }
    return item(n + 1, `${WORDS[n % WORDS.length]} ${type} ${n}`, {
      type,
      fields,
      username: `gebruiker${n}@voorbeeld.example`,
      password: `wachtwoord-${n}`,
      url: `https://dienst${n % 97}.example/login`,
      notes: n % 5 === 0 ? `Aantekening ${n}` : '',
      favorite: n % 11 === 0,
    });
  });
}

// Puts the steps of list-clock.js into the page, once it has loaded: window.__listClock.
const LIST_CLOCK = readFileSync(new URL('./list-clock.js', import.meta.url), 'utf8');
export const installListClock = (page) => page.evaluate(LIST_CLOCK);

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
};
export const report = (name, values) =>
  console.log(`${name.padEnd(34)} median ${median(values).toFixed(1)} ms  (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)}, n ${values.length})`);

