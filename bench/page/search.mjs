// How fast the workspace answers with a full vault: a 2,000-item vault is opened in Chromium through
// the testhost, and the page's own clock measures, from the moment the search field's value changes
// until the frame that shows the new list has been drawn:
//   - a keystroke in the search field (a word typed and taken back letter by letter),
//   - drawing the whole list flat (a query of one space matches every item),
//   - drawing the whole list grouped by type (the query emptied again).
// Each figure is the median of 20. Run after a build:  node bench/page/search.mjs
import { TYPE_KEYS, ITEM_TYPES } from '../../native-ui/locales/nl/types.mjs';
import { item, openVault } from '../../tests/e2e/vault-session.mjs';

const COUNT = 2000;
const RUNS = 20;
const WORDS = ['Kantoor', 'Bank', 'Werk', 'Thuis', 'Archief', 'Studio', 'Winkel', 'Vereniging', 'Familie', 'Project'];

function vaultItems() {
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

// Sets the query as one keystroke would and resolves with the milliseconds until the next frame
// after the redraw.
async function timeQueries(page, queries) {
  return page.evaluate(async (list) => {
    const field = document.querySelector('#search');
    const times = [];
    for (const query of list) {
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const start = performance.now();
      field.value = query;
      field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - start);
    }
    return times;
  }, queries);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return (sorted[(sorted.length - 1) >> 1] + sorted[sorted.length >> 1]) / 2;
};
const report = (name, values) =>
  console.log(`${name.padEnd(34)} median ${median(values).toFixed(1)} ms  (min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)}, n ${values.length})`);

const session = await openVault({ entries: vaultItems() });
try {
  const { page } = session;
  await page.click('.sidebar [data-filter="all"]');
  const rows = await page.$$eval('#item-list .item-row', (found) => found.length);
  if (rows !== COUNT) throw new Error(`the list shows ${rows} rows, not ${COUNT}`);

  const typed = [];
  for (const word of ['kantoor', 'archief']) {
    for (let i = 1; i <= word.length; i += 1) typed.push(word.slice(0, i));
    for (let i = word.length - 1; i >= 1; i -= 1) typed.push(word.slice(0, i));
  }
  await timeQueries(page, typed.slice(0, 4));
  const keystrokes = (await timeQueries(page, typed)).slice(0, RUNS);

  const flat = [];
  const grouped = [];
  for (let run = 0; run < RUNS; run += 1) {
    const [all, back] = await timeQueries(page, [' ', '']);
    flat.push(all);
    grouped.push(back);
  }
  if ((await page.textContent('#list-count')) !== `${COUNT} items`) throw new Error('the whole list is not shown');
  console.log(`Vault of ${COUNT} items, ${RUNS} runs each, from the value change to the frame after the redraw:`);
  report('keystroke to updated list', keystrokes);
  report('whole list drawn flat', flat);
  report('whole list drawn grouped', grouped);
} finally {
  await session.close();
}
