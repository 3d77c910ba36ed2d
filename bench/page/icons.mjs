// Website logos with a full vault: 2,000 items of 2,000 distinct hosts, opened in Chromium through the
// testhost, whose downloads go to the loopback HTTPS server, each host offering a touch icon. Measured,
// in this order so that every figure meets the native cache as it says (it keeps 256 hosts):
//   - the time from scrolling the whole list to a part that no drawing has shown or warmed until every
//     badge in view holds its logo, fetched by the native side from the server (median of 10 parts);
//   - the same for the top of the list drawn anew after the page's loader was emptied, as after a lock
//     or a new icon setting, with the native side's encrypted cache answering (median of 10);
//   - the `get_service_icon` requests that one drawing of the workspace sends (the warming of the list's
//     hosts plus the badges in view), for the first drawings one after another.
// Each figure is printed as soon as it is measured, with the machine's load. Run after a release build:
// node bench/page/icons.mjs (VESMAR_BENCH_REDRAWS and VESMAR_BENCH_RUNS shorten a run on a busy machine).
import { loadavg } from 'node:os';
import { openVault, item } from '../../tests/e2e/vault-session.mjs';
import { ICON_DOMAIN, iconFixture, startIconServer, answeredHosts } from '../../tests/e2e/icon-server.mjs';
import { COUNT, report } from './vault-items.mjs';

const RUNS = Number(process.env.VESMAR_BENCH_RUNS ?? 10);
const REDRAWS = Number(process.env.VESMAR_BENCH_REDRAWS ?? 5);

const hostOf = (n) => `dienst${n}.${ICON_DOMAIN}`;
const entries = Array.from({ length: COUNT }, (_, n) =>
  item(n + 1, `Dienst ${String(n).padStart(4, '0')}`, { type: 'login', fields: {}, url: `https://${hostOf(n)}/inloggen` }));

// Runs the page's step `draw` ('reset': the loader emptied and the workspace drawn anew; a number: the
// list scrolled to that row) and resolves with the milliseconds until every badge in view holds its
// logo, checked at each frame.
function timeVisibleBadges(page, draw) {
  return page.evaluate(async (step) => {
    const { serviceIcons } = await import('/locales/nl/page-icons.mjs');
    const { renderShell } = await import('/locales/nl/page-workspace.mjs');
    const pane = () => document.querySelector('.item-list-pane').getBoundingClientRect();
    const inView = (element, view) => {
      const box = element.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom && box.width > 0;
    };
    const filled = () => {
      const view = pane();
      const shown = [...document.querySelectorAll('#item-list .service-badge')].filter((badge) => inView(badge, view));
      return shown.length > 0 && shown.every((badge) => badge.hasAttribute('data-icon-ready'));
    };
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const start = performance.now();
    if (step === 'reset') {
      serviceIcons.reset();
      renderShell();
    } else {
      const height = document.querySelector('#item-list .swipe-item').getBoundingClientRect().height;
      document.querySelector('.item-list-pane').scrollTop = step * height;
    }
    while (!filled()) await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  }, draw);
}

const load = () => `load ${loadavg().map((value) => value.toFixed(1)).join(' ')}`;

const body = await iconFixture('png-64x32.png');
const server = await startIconServer(
  Object.fromEntries(entries.map((_, n) => [`${hostOf(n)}/apple-touch-icon.png`, { status: 200, body }])),
);
const session = await openVault({ entries, prepare: server.pointAt });
try {
  const { page, app } = session;
  const iconCalls = () => app.calls.filter((command) => command === 'get_service_icon').length;
  await page.click('.sidebar [data-filter="all"]');
  await page.click('#toggle-categories');
  if ((await page.textContent('#list-count')) !== `${COUNT} items`) throw new Error('the whole list is not shown');
  console.log(`Vault of ${COUNT} items with ${COUNT} distinct hosts, the whole list in a 1280 x 850 window (${load()}):`);
  await answeredHosts(page);
  // Parts of the list far past what the warming of the first drawings reaches, each never shown before.
  const fetched = [];
  for (let run = 0; run < RUNS; run += 1) {
    fetched.push(await timeVisibleBadges(page, 400 + run * 100));
    await answeredHosts(page);
    await app.quiet();
  }
  report('visible badges filled, fetched', fetched);
  const sites = () => new Set(server.requests.map((request) => request.host)).size;
  const visitedBefore = sites();
  const cached = [];
  for (let run = 0; run < RUNS; run += 1) {
    cached.push(await timeVisibleBadges(page, 'reset'));
    await answeredHosts(page);
    await app.quiet();
  }
  report('visible badges filled, from cache', cached);
  console.log(`${'sites visited by the native side'.padEnd(34)} ${visitedBefore} before the drawings from the cache, ${sites()} after (${load()})`);
  const perDrawing = [];
  for (let redraw = 0; redraw < REDRAWS; redraw += 1) {
    const before = iconCalls();
    await page.evaluate(async () => (await import('/locales/nl/page-workspace.mjs')).renderShell({ keepPosition: true }));
    await answeredHosts(page);
    await app.quiet();
    perDrawing.push(iconCalls() - before);
  }
  console.log(`${`requests of drawings 1 to ${REDRAWS}`.padEnd(34)} ${perDrawing.join(', ')} (${load()})`);
} finally {
  await session.close();
  await server.close();
}
