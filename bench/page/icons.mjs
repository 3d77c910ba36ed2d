// Website logos with a full vault: 2,000 items of 2,000 distinct hosts, opened in Chromium through the
// testhost, whose downloads go to the loopback HTTPS server, each host offering a touch icon. Measured:
//   - the `get_service_icon` requests that one drawing of the workspace sends (the warming of the list's
//     hosts plus the badges in view), for the first drawings one after another;
//   - the time from drawing the whole list until every badge in view holds its logo: once with the
//     native side fetching from the server, then (median of 10) with its encrypted cache answering
//     after the page's loader was emptied, as after a lock or a new icon setting.
// Each figure is printed as soon as it is measured. Run after a build:  node bench/page/icons.mjs
// (VESMAR_BENCH_REDRAWS and VESMAR_BENCH_RUNS shorten a run on a busy machine).
import { openVault, item } from '../../tests/e2e/vault-session.mjs';
import { ICON_DOMAIN, iconFixture, startIconServer, answeredHosts } from '../../tests/e2e/icon-server.mjs';
import { COUNT, report } from './vault-items.mjs';

const RUNS = Number(process.env.VESMAR_BENCH_RUNS ?? 10);
const REDRAWS = Number(process.env.VESMAR_BENCH_REDRAWS ?? 5);

const hostOf = (n) => `dienst${n}.${ICON_DOMAIN}`;
const entries = Array.from({ length: COUNT }, (_, n) =>
  item(n + 1, `Dienst ${String(n).padStart(4, '0')}`, { type: 'login', fields: {}, url: `https://${hostOf(n)}/inloggen` }));

// Draws the list (`draw` names the page's step) and resolves with the milliseconds until every badge
// in view holds its logo, checked at each frame.
function timeVisibleBadges(page, draw) {
  return page.evaluate(async (step) => {
    const app = await import('/locales/nl/app.mjs');
    const field = document.querySelector('#search');
    const inView = (element) => {
      const box = element.getBoundingClientRect();
      return box.bottom > 0 && box.top < window.innerHeight && box.width > 0;
    };
    const filled = () => {
      const shown = [...document.querySelectorAll('#item-list .service-badge')].filter(inView);
      return shown.length > 0 && shown.every((badge) => badge.hasAttribute('data-icon-ready'));
    };
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const start = performance.now();
    if (step === 'reset') {
      app.serviceIcons.reset();
      app.renderShell();
    } else {
      field.value = ' ';
      field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    }
    while (!filled()) await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  }, draw);
}

const body = await iconFixture('png-64x32.png');
const server = await startIconServer(
  Object.fromEntries(entries.map((_, n) => [`${hostOf(n)}/apple-touch-icon.png`, { status: 200, body }])),
);
const session = await openVault({ entries, prepare: server.pointAt });
try {
  const { page, app } = session;
  const iconCalls = () => app.calls.filter((command) => command === 'get_service_icon').length;
  await page.click('.sidebar [data-filter="all"]');
  const cold = await timeVisibleBadges(page, 'list');
  if ((await page.textContent('#list-count')) !== `${COUNT} items`) throw new Error('the whole list is not shown');
  console.log(`Vault of ${COUNT} items with ${COUNT} distinct hosts, the whole list drawn flat in a 1280 x 850 window:`);
  console.log(`${'visible badges filled, fetched'.padEnd(34)} ${cold.toFixed(1)} ms (one run)`);
  await answeredHosts(page);
  const perDrawing = [iconCalls()];
  for (let redraw = 1; redraw < REDRAWS; redraw += 1) {
    const before = iconCalls();
    await page.evaluate(async () => (await import('/locales/nl/app.mjs')).renderShell({ keepPosition: true }));
    await answeredHosts(page);
    await app.quiet();
    perDrawing.push(iconCalls() - before);
  }
  console.log(`${`requests of drawings 1 to ${REDRAWS}`.padEnd(34)} ${perDrawing.join(', ')} (the first with the badges in view)`);
  console.log(`${'sites visited by the native side'.padEnd(34)} ${new Set(server.requests.map((request) => request.host)).size}`);
  const cached = [];
  for (let run = 0; run < RUNS; run += 1) {
    cached.push(await timeVisibleBadges(page, 'reset'));
    await answeredHosts(page);
    await app.quiet();
  }
  report('visible badges filled, from cache', cached);
} finally {
  await session.close();
  await server.close();
}
