// Where the page's time goes in the steps the other page benchmarks time, as Chromium sees it: a CPU
// profile (JavaScript by function, self time) and a trace (the renderer main thread's events by kind,
// self time), each taken around one step run several times on the 2,000-item vault.
//   node bench/page/profile.mjs [keystroke|shell|save|pictures|editor]...   (all five without arguments)
// Prints the top lines of each; TOP=n for more lines.
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { vaultItems, installListClock } from './vault-items.mjs';
import { withPictures, instrumentNative, saveOnce } from './save-steps.mjs';
import { TITLE, openNewLogin, timeKeys, typeInto, typedKeys } from './editor-steps.mjs';

const TOP = Number(process.env.TOP ?? 15);
const steps = process.argv.slice(2).length ? process.argv.slice(2) : ['keystroke', 'shell', 'save', 'pictures', 'editor'];

// Self time per function of a CPU profile, in ms, with the function's place.
function profileTop(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parents = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
  const deltas = profile.timeDeltas;
  let total = 0;
  profile.samples.forEach((id, at) => {
    const node = byId.get(id);
    const { functionName, url } = node.callFrame;
    // A built-in (a DOM call that forces layout, say) is named with the page function that called it.
    const place = (frame) => `${frame.functionName || '(anonymous)'} ${frame.url.replace(/^.*\/locales\/nl\//, '')}${frame.url ? `:${frame.lineNumber + 1}` : ''}`;
    const caller = !url && parents.get(id) ? byId.get(parents.get(id)) : null;
    const name = caller && caller.callFrame.url ? `${functionName} < ${place(caller.callFrame)}` : place(node.callFrame);
    const ms = (deltas[at + 1] ?? 0) / 1000;
    self.set(name, (self.get(name) ?? 0) + ms);
    if (functionName !== '(idle)') total += ms;
  });
  // With INCLUSIVE=1, the time under each page function instead (counted once per sample).
  if (process.env.INCLUSIVE) {
    self.clear();
    profile.samples.forEach((id, at) => {
      const ms = (deltas[at + 1] ?? 0) / 1000;
      const seen = new Set();
      for (let node = byId.get(id); node; node = byId.get(parents.get(node.id))) {
        const { functionName, url, lineNumber } = node.callFrame;
        if (!url) continue;
        const name = `${functionName || '(anonymous)'} ${url.replace(/^.*\/locales\/nl\//, '')}:${lineNumber + 1}`;
        if (!seen.has(name)) self.set(name, (self.get(name) ?? 0) + ms);
        seen.add(name);
      }
    });
  }
  return { total, top: [...self].filter(([name]) => !name.startsWith('(idle)')).sort((a, b) => b[1] - a[1]).slice(0, TOP) };
}

// Self time per trace event name on the renderer's main thread, in ms.
function traceTop(events) {
  const main = events.find((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain');
  const own = events.filter((event) => main && event.pid === main.pid && event.tid === main.tid && event.ph === 'X' && event.dur);
  own.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const event of own) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= event.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) parent.child = (parent.child ?? 0) + event.dur;
    stack.push(event);
  }
  for (const event of own) self.set(event.name, (self.get(event.name) ?? 0) + (event.dur - (event.child ?? 0)) / 1000);
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, TOP);
}

// Busy time per process and thread, from their top-level tasks: where the renderer's main thread is
// mostly idle, the time went to raster workers or the compositor.
function threadTop(events) {
  const processes = new Map();
  const threads = new Map();
  for (const event of events) {
    if (event.name === 'process_name') processes.set(event.pid, event.args.name);
    if (event.name === 'thread_name') threads.set(`${event.pid}:${event.tid}`, event.args.name);
  }
  const busy = new Map();
  for (const event of events) {
    if (event.ph !== 'X' || !event.dur || !event.cat.split(',').includes('toplevel')) continue;
    const name = `${processes.get(event.pid) ?? event.pid} / ${threads.get(`${event.pid}:${event.tid}`) ?? event.tid}`;
    busy.set(name, (busy.get(name) ?? 0) + event.dur / 1000);
  }
  return [...busy].sort((a, b) => b[1] - a[1]).slice(0, 6);
}

async function profiled(page, label, run) {
  const browser = page.context().browser();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink', 'toplevel'] });
  await cdp.send('Profiler.start');
  const times = await run();
  const { profile } = await cdp.send('Profiler.stop');
  const trace = JSON.parse((await browser.stopTracing()).toString());
  await cdp.detach();
  const { total, top } = profileTop(profile);
  console.log(`\n== ${label}: ${times.length} runs, median ${[...times].sort((a, b) => a - b)[times.length >> 1].toFixed(1)} ms; JS profile ${total.toFixed(0)} ms not idle`);
  for (const [name, ms] of top) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
  console.log('  -- main thread by event (self):');
  for (const [name, ms] of traceTop(trace.traceEvents)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
  console.log('  -- busiest threads (top-level tasks):');
  for (const [name, ms] of threadTop(trace.traceEvents)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
}

async function onVault(entries, body) {
  const session = await openVault({ entries });
  try {
    await body(session.page, entries);
  } finally {
    await session.close();
  }
}

if (steps.includes('keystroke') || steps.includes('shell')) {
  await onVault(vaultItems(), async (page) => {
    await page.click('.sidebar [data-filter="all"]');
    const typed = [];
    for (const word of ['kantoor', 'archief']) {
      for (let i = 1; i <= word.length; i += 1) typed.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i -= 1) typed.push(word.slice(0, i));
    }
    await installListClock(page);
    if (steps.includes('keystroke')) {
      await profiled(page, 'keystroke', () => page.evaluate((list) => window.__listClock.queries(list), [...typed, ...typed]));
    }
    if (steps.includes('shell')) {
      await profiled(page, 'workspace drawn anew', () => page.evaluate(() => window.__listClock.drawnAnew(20)));
    }
  });
}

for (const [step, label] of [['save', 'save, 2,000 items'], ['pictures', 'save, 2,000 items with pictures']]) {
  if (!steps.includes(step)) continue;
  const entries = step === 'save' ? vaultItems() : withPictures().items;
  await onVault(entries, async (page) => {
    await instrumentNative(page);
    await installListClock(page);
    let list = entries;
    await saveOnce(page, list, 0).then((next) => (list = next.entries));
    await profiled(page, label, async () => {
      const times = [];
      for (let run = 1; run <= 4; run += 1) {
        const done = await saveOnce(page, list, run);
        list = done.entries;
        times.push(done.total - done.native);
      }
      return times;
    });
  });
}

if (steps.includes('editor')) {
  await onVault(vaultItems(), async (page) => {
    await openNewLogin(page);
    await profiled(page, 'editor keystroke', async () => {
      await timeKeys(page);
      await typeInto(page, '#entry-title', TITLE);
      return typedKeys(page, TITLE.length);
    });
  });
}
