import { openVault } from '../../tests/e2e/vault-session.mjs';
import { vaultItems } from './vault-items.mjs';
const session = await openVault({ entries: vaultItems() });
const { page } = session;
await page.click('.sidebar [data-filter="all"]');
const browser = page.context().browser();
const queries = [1,2,3,4,5,6];
await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink'] });
await page.evaluate(async (list) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const field = document.querySelector('#search');
  for (const query of list) {
    await frame(); await frame(); await frame();
    console.timeStamp('shell ' + query);
    const { renderShell } = await import('/locales/nl/app.mjs'); renderShell();
    await frame();
    console.timeStamp('end');
  }
}, queries);
const trace = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
await session.close();
const main = trace.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
const ev = trace.filter((e) => e.pid === main.pid && e.tid === main.tid).sort((a, b) => a.ts - b.ts);
const stamps = ev.filter((e) => e.name === 'TimeStamp');
for (let i = 0; i + 1 < stamps.length; i += 2) {
  const [s, e] = [stamps[i].ts, stamps[i + 1].ts];
  console.log(`\n${stamps[i].args.data.message}: ${((e - s) / 1000).toFixed(1)} ms`);
  for (const x of ev) {
    if (x.ts < s || x.ts > e || x.ph !== 'X' || (x.dur ?? 0) < 300) continue;
    if (!['FunctionCall', 'UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'UpdateLayer', 'HitTest', 'ParseHTML', 'EventDispatch', 'FireAnimationFrame', 'TimerFire', 'ScheduleStyleRecalculation', 'Commit', 'RunMicrotasks', 'ProfileCall'].includes(x.name) && !/Style|Layout|Paint|Compos/.test(x.name)) continue;
    const extra = x.args?.elementCount ?? x.args?.beginData?.dirtyObjects ?? x.args?.data?.functionName ?? '';
    console.log(`  +${((x.ts - s) / 1000).toFixed(1).padStart(5)} ${(x.dur / 1000).toFixed(1).padStart(5)} ms ${x.name} ${extra}`);
  }
}
