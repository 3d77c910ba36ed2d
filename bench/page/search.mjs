// How fast the workspace answers with a full vault: a 2,000-item vault is opened in Chromium through
// the testhost, and the page's own clock measures, from the moment the search field's value changes
// until the frame that shows the new list has been drawn:
//   - a keystroke in the search field (a word typed and taken back letter by letter),
//   - drawing the whole list flat (a query of one space matches every item),
//   - drawing the whole list grouped by type (the query emptied again),
//   - paging through the whole flat list, a view's height at a time (the scroll to the frame after),
//   - the whole workspace drawn anew (`renderShell` with the standing one taken out, as after an unlock),
//   - the standing workspace brought up to date after one item changed (as after a move to the bin),
// beside the engine's own cost of a frame (one digit of a text changed), and, with the vault open,
// the memory of the page's renderer process (resident and proportional set size, read from /proc for
// this process's own Chromium) and of its JavaScript heap.
// The steps are those of list-clock.js, which the real-window benchmark (window_lists.py) runs too.
// Each figure is the median of 20 (of up to 40 pages). Run after a build:  node bench/page/search.mjs
import { readdir, readFile } from 'node:fs/promises';
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { COUNT, vaultItems, report, installListClock } from './vault-items.mjs';

const RUNS = 20;
const PAGES = 40;

const timeQueries = (page, queries) => page.evaluate((list) => window.__listClock.queries(list), queries);

// The renderer processes among this process's descendants, with their resident and proportional set
// sizes in MiB.
async function rendererMemory() {
  const parents = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // The process has ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let at = parents.get(pid); at; at = parents.get(at)) if (at === process.pid) return true;
    return false;
  };
  const found = [];
  for (const pid of parents.keys()) {
    if (!ours(pid)) continue;
    try {
      if (!(await readFile(`/proc/${pid}/cmdline`, 'utf8')).includes('--type=renderer')) continue;
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (field) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      found.push({ pid, rss: kib('Rss') / 1024, pss: kib('Pss') / 1024 });
    } catch {
      // Gone, or not readable.
    }
  }
  return found;
}

// The renderer's memory after a garbage collection: the JavaScript heap and DOM node count as Chromium
// counts them, and the renderer processes' resident and proportional set sizes.
async function memory(page, when) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((entry) => entry.name === name)?.value ?? 0;
  const renderers = (await rendererMemory()).map(({ rss, pss }) => `${rss.toFixed(0)} MiB resident, ${pss.toFixed(0)} MiB proportional`);
  console.log(`Memory ${when}: JavaScript heap ${(metric('JSHeapUsedSize') / 1048576).toFixed(1)} MiB, ${metric('Nodes')} DOM nodes; ` +
    `renderers: ${renderers.join('; ')}`);
  await cdp.detach();
}

const session = await openVault({ entries: vaultItems() });
try {
  const { page } = session;
  await installListClock(page);
  await page.click('.sidebar [data-filter="all"]');
  await page.fill('#search', ' ');
  if ((await page.textContent('#list-count')) !== `${COUNT} items`) throw new Error('the whole list is not shown');
  await page.fill('#search', '');
  await memory(page, 'with the vault open and its list shown');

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
  await timeQueries(page, [' ']);
  const paged = await page.evaluate((limit) => window.__listClock.pages(limit), PAGES);
  await timeQueries(page, ['']);
  if ((await page.textContent('#list-count')) !== `${COUNT} items`) throw new Error('the whole list is not shown');
  const shell = await page.evaluate((runs) => window.__listClock.drawnAnew(runs), RUNS);
  const inPlace = await page.evaluate((runs) => window.__listClock.updated(runs), RUNS);
  const floor = await page.evaluate((runs) => window.__listClock.floor(runs), RUNS);
  console.log(`Vault of ${COUNT} items, ${RUNS} runs each, from the value change to the frame after the redraw:`);
  report('a digit changed (the frame alone)', floor);
  report('keystroke to updated list', keystrokes);
  report('whole list drawn flat', flat);
  report('whole list drawn grouped', grouped);
  report('whole list paged through', paged);
  report('workspace drawn anew', shell);
  report('workspace updated after a change', inPlace);
  const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.ceil(share * values.length) - 1];
  console.log(`${'keystroke, 95th percentile'.padEnd(34)} ${percentile(keystrokes, 0.95).toFixed(1)} ms`);
  await memory(page, 'after the runs');
} finally {
  await session.close();
}
