// The browser-test harness: the page in Debian's Chromium, its bridge object forwarding every call in
// order to a vesmar-testhost process, and every request of the app origin answered from the testhost's
// asset table with its real headers, so that the production policy is what the browser enforces.
//
//   const host = await startTesthost();            // temp data folder, or { dataDir }
//   const app = await openPage(host);               // { page, calls, replies, blocked, ... }
//   await app.page.evaluate(...); await host.control('advance', { ms: 300000 });
//   await app.close(); await host.close();
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const APP_ORIGIN = 'http://vesmar.localhost';
export const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
export const SCREENSHOTS = path.join(ROOT, 'test-results', 'screenshots');

function testhostPath() {
  return process.env.VESMAR_TESTHOST ?? path.join(ROOT, 'build/debug-asan/app/vesmar-testhost');
}

// One testhost process speaking JSON lines. `call`, `asset` and `control` answer the reply line of
// their request; events ("vesmar-…") go to every function passed to `onEvent`.
export async function startTesthost({ dataDir } = {}) {
  const ownFolder = dataDir === undefined;
  const folder = dataDir ?? (await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-data-')));
  const child = spawn(testhostPath(), [folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  const pending = new Map();
  const eventHandlers = new Set();
  let nextId = 1;
  let ended = null;
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  exited.then((status) => {
    ended = status;
    for (const { reject } of pending.values()) reject(new Error(`testhost ended: ${JSON.stringify(status)}`));
    pending.clear();
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (typeof message.event === 'string' && message.id === undefined) {
      for (const handler of eventHandlers) handler(message.event);
      return;
    }
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    waiter.resolve(message);
  });

  function request(fields) {
    if (ended) return Promise.reject(new Error(`testhost ended: ${JSON.stringify(ended)}`));
    const id = nextId++;
    const line = `${JSON.stringify({ id, ...fields })}\n`;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(line);
    });
  }

  return {
    dataDir: folder,
    // The command's reply line: { id, ok } or { id, error }.
    call: (cmd, args = {}) => request({ cmd, args }),
    asset: (assetPath) => request({ asset: assetPath }),
    control: (control, fields = {}) => request({ control, ...fields }),
    clipboard: () => request({ control: 'clipboard' }),
    onEvent(handler) {
      eventHandlers.add(handler);
      return () => eventHandlers.delete(handler);
    },
    async close() {
      if (!ended) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      if (ownFolder) await rm(folder, { recursive: true, force: true });
      return ended;
    },
  };
}

// False when the testhost serves the compiled-in page, else the reason why the browser tests cannot
// run: a testhost started from inputs without the page answers every asset with 404.
export async function pageMissing() {
  const host = await startTesthost();
  try {
    const reply = await host.asset('/');
    return reply.status === 200 ? false
      : 'the testhost serves no page: it must start from vesmar_app::shell::compiled_inputs()';
  } finally {
    await host.close();
  }
}

// The bridge script the window injects, wrapped around the harness's transport instead of the web
// view's message handler. The wrapper counts the calls on their way, so that a test can wait until
// the page has taken in every reply (`app.quiet`).
async function bridgeInitScript() {
  const source = await readFile(path.join(ROOT, 'app/src/shell/bridge.js'), 'utf8');
  return `(() => {
  let pending = 0;
  Object.defineProperty(window, '__vesmarHarnessPending', { get: () => pending, enumerable: false });
  (${source.trim()})(async (text) => {
    pending += 1;
    try {
      return await window.__vesmarHarnessDeliver(text);
    } finally {
      pending -= 1;
    }
  });
})();`;
}

// Records the policy's refusals where the test can read them; init scripts are not subject to it.
const VIOLATION_RECORDER = `(() => {
  const seen = [];
  Object.defineProperty(window, '__vesmarCspViolations', { value: seen, enumerable: false });
  document.addEventListener('securitypolicyviolation', (event) => {
    seen.push({ directive: event.effectiveDirective, blocked: event.blockedURI, sample: event.sample });
  });
})();`;

// Longer than any one test's browser session takes on a loaded 2-core machine, by far.
const SESSION_LIMIT_MS = Number(process.env.VESMAR_E2E_SESSION_LIMIT_MS ?? 900000);

// What a stuck session shows: its last commands and replies, and the page's screen, dialog, error
// line and toast, each read with a limit of its own since the page itself may be what hangs.
async function sessionReport(page, calls, replies, browserTrail) {
  const within = (promise) =>
    Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('(no answer within 10 s)'), 10000))]).catch(
      (error) => `(${error.message})`,
    );
  const shown = await within(
    page.evaluate(() => ({
      url: location.href,
      screen: document.querySelector('main, .workspace, .auth')?.className ?? null,
      dialog: document.querySelector('#modal')?.open ? document.querySelector('#modal-title')?.textContent ?? '(untitled)' : null,
      errorLines: [...document.querySelectorAll('.form-error')].map((line) => line.textContent).filter(Boolean),
      toast: document.querySelector('#toast.visible')?.textContent ?? null,
      focused: document.activeElement ? `${document.activeElement.tagName}#${document.activeElement.id}` : null,
      pending: window.__vesmarHarnessPending,
      trail: window.__vesmarHarnessTrail,
    })),
  );
  const last = replies.slice(-8).map(({ command, reply }) => ({ command, outcome: Object.hasOwn(reply, 'error') ? reply.error : 'ok' }));
  return `stuck browser session\n  calls: ${JSON.stringify(calls.slice(-12))}\n  replies: ${JSON.stringify(last)}\n  page: ${JSON.stringify(shown)}\n  browser: ${JSON.stringify(browserTrail)}`;
}

// Keeps the page's last few happenings that a test cannot see from its own steps, for the report of a
// stuck session: where each click landed, each named key and shortcut (never a typed character, which may
// be a password), the window's focus and visibility, each toast shown, and the workspace's coming and
// going (a lock shows as the workspace leaving). Each costs one listener or one observer of a single
// element, so benchmarks that open the page through the harness are not slowed.
const TRAIL_RECORDER = `(() => {
  const trail = [];
  Object.defineProperty(window, '__vesmarHarnessTrail', { value: trail, enumerable: false });
  // Every toast's text, in order: a toast lasts a few seconds, and a test on a loaded machine may look
  // only after it has gone.
  const toasts = [];
  Object.defineProperty(window, '__vesmarHarnessToasts', { value: toasts, enumerable: false });
  const note = (text) => {
    trail.push(\`\${Math.round(performance.now())} \${text}\`);
    if (trail.length > 40) trail.shift();
    // Also handed out of the page, so that the report has it after the page has gone.
    window.__vesmarHarnessNote?.(text).catch(() => {});
  };
  const named = (element) => {
    if (!(element instanceof Element)) return String(element);
    const marks = ['action', 'item', 'filter'].map((key) => element.closest(\`[data-\${key}]\`)?.dataset[key]).filter(Boolean);
    return \`\${element.localName}\${element.id ? '#' + element.id : ''}.\${element.className?.baseVal ?? element.className}\${marks.length ? ' ' + marks.join(' ') : ''}\`;
  };
  document.addEventListener('click', (event) => note(\`click \${event.clientX},\${event.clientY} \${named(event.target)}\`), true);
  document.addEventListener('keydown', (event) => {
    const chord = ['ctrl', 'meta', 'alt', 'shift'].filter((key) => event[\`\${key}Key\`]);
    const namedKey = /^[A-Z][A-Za-z0-9]+$/.test(event.key);
    if (namedKey || chord.some((key) => key !== 'shift')) note(\`key \${[...chord, event.key].join('+')} \${named(event.target)}\`);
  }, true);
  for (const name of ['blur', 'focus']) window.addEventListener(name, (event) => event.target === window && note(\`window \${name}\`));
  document.addEventListener('visibilitychange', () => note(\`visibility \${document.visibilityState}\`));
  window.addEventListener('pagehide', () => note('pagehide'));
  document.addEventListener('DOMContentLoaded', () => {
    const toast = document.getElementById('toast');
    if (toast) new MutationObserver(() => {
      if (!toast.textContent) return;
      toasts.push(toast.textContent);
      note(\`toast \${toast.textContent}\`);
    }).observe(toast, { childList: true });
    const app = document.getElementById('app');
    let open = false;
    if (app) new MutationObserver(() => {
      const now = Boolean(app.querySelector(':scope > .workspace'));
      if (now !== open) note(now ? 'workspace shown' : 'workspace gone');
      open = now;
    }).observe(app, { childList: true });
  });
})();`;

// Opens the page of `host` in a fresh Chromium with an empty profile.
//   viewport: { width, height } (1280 × 850 by default)
//   localStorage: entries put into the page's storage before its first script runs
//   pageClock: install Playwright's clock so that `advance` moves the page's timers too
export async function openPage(host, { viewport = { width: 1280, height: 850 }, localStorage, pageClock = false } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
    serviceWorkers: 'block',
  });
  // Every wait of a test is for something to happen, however long a loaded machine takes; the
  // session's watchdog below ends a wait for what never comes.
  context.setDefaultTimeout(0);
  const calls = [];
  const replies = [];
  const blocked = [];
  const replyWaiters = new Set();
  let abandoned = null;
  // The reply to the `index`-th call of `command` (from 0), as soon as it is there.
  const replyAt = (command, index) =>
    new Promise((resolve, reject) => {
      const check = () => {
        if (abandoned) {
          replyWaiters.delete(check);
          reject(abandoned);
          return;
        }
        const found = replies.filter((entry) => entry.command === command)[index];
        if (!found) return;
        replyWaiters.delete(check);
        resolve(found.reply);
      };
      replyWaiters.add(check);
      check();
    });

  // What happens to the page as the browser sees it, kept here rather than in the page, so that a
  // report still has it when the page has gone: a navigation, another page opened, a crash, a close.
  const browserTrail = [];
  const opened = Date.now();
  const browserNote = (text) => {
    browserTrail.push(`${Date.now() - opened} ${text}`);
    if (browserTrail.length > 60) browserTrail.shift();
  };
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== APP_ORIGIN) {
      blocked.push(url.href);
      browserNote(`blocked ${url.href}`);
      await route.abort('blockedbyclient');
      return;
    }
    const reply = await host.asset(url.pathname);
    await route.fulfill({
      status: reply.status,
      headers: reply.headers ?? {},
      body: Buffer.from(reply.body ?? '', 'base64'),
    });
  });

  await context.exposeFunction('__vesmarHarnessDeliver', async (text) => {
    const request = JSON.parse(text);
    if (request.kind !== 'invoke') return JSON.stringify({ ok: null });
    calls.push(request.command);
    const reply = await host.call(request.command, request.args);
    replies.push({ command: request.command, reply });
    for (const waiter of [...replyWaiters]) waiter();
    return JSON.stringify(Object.prototype.hasOwnProperty.call(reply, 'error') ? { error: reply.error } : { ok: reply.ok });
  });
  if (localStorage) {
    const entries = JSON.stringify(localStorage);
    await context.addInitScript(`(() => {
      if (sessionStorage.getItem('vesmar-harness-seeded')) return;
      sessionStorage.setItem('vesmar-harness-seeded', '1');
      for (const [key, value] of Object.entries(${entries})) window.localStorage.setItem(key, value);
    })();`);
  }
  await context.addInitScript(VIOLATION_RECORDER);
  await context.exposeFunction('__vesmarHarnessNote', (text) => browserNote(`page: ${text}`));
  await context.addInitScript(TRAIL_RECORDER);
  await context.addInitScript(await bridgeInitScript());

  const page = context.pages()[0] ?? (await context.newPage());
  page.on('framenavigated', (frame) => frame === page.mainFrame() && browserNote(`navigated to ${frame.url()}`));
  page.on('crash', () => browserNote('page crashed'));
  page.on('close', () => browserNote('page closed'));
  context.on('page', (other) => other !== page && browserNote(`another page opened: ${other.url()}`));
  if (pageClock) await context.clock.install();
  const stopEvents = host.onEvent((event) => {
    page.evaluate((name) => window.__VESMAR_INTERNALS__?.emit(name), event).catch(() => {});
  });
  // A session far past any test's length waits for what never comes: it reports what the page shows
  // and closes the browser, so that the waiting step fails with its own line instead of the whole
  // file running into ctest's limit with no word of where it stood.
  const watchdog = setTimeout(async () => {
    abandoned = new Error(`the browser session ran past ${SESSION_LIMIT_MS} ms and was closed`);
    // Waits on the host's files (a save to come, say) end with the session too.
    host.abandoned = abandoned;
    process.stderr.write(`${await sessionReport(page, calls, replies, browserTrail)}\n`);
    for (const waiter of [...replyWaiters]) waiter();
    await context.close().catch(() => {});
  }, SESSION_LIMIT_MS);
  watchdog.unref();

  return {
    context,
    page,
    // Command names in the order the page sent them, and each reply line.
    calls,
    replies,
    // Requests the page made outside the app origin (the policy should have stopped every one).
    blocked,
    // The reply to the next `command` the page sends from now on; wait for it after the step that
    // makes the page send it.
    nextReply: (command) => replyAt(command, replies.filter((entry) => entry.command === command).length),
    // The reply to the first `command` the page sent, whether it is there already or still to come.
    firstReply: (command) => replyAt(command, 0),
    // Waits until no call of the page is on its way and the page has run what follows each reply.
    async quiet() {
      await page.waitForFunction(() => window.__vesmarHarnessPending === 0, null, { timeout: 0 });
    },
    // Waits for the page's next frame and what it put off until then (a drawn workspace reports its
    // privacy state from that frame), then as `quiet`: a step that moves the host's clocks after it
    // meets no call of the page that was still to come.
    async settled() {
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      await this.quiet();
    },
    async load(pathname = '/') {
      await page.goto(`${APP_ORIGIN}${pathname}`);
    },
    async cspViolations() {
      return page.evaluate(() => [...window.__vesmarCspViolations]);
    },
    // Moves the testhost's clocks and, with `pageClock`, the page's timers by the same time.
    async advance(ms) {
      await host.control('advance', { ms });
      if (pageClock) await page.clock.runFor(ms);
    },
    async screenshot(name) {
      await mkdir(SCREENSHOTS, { recursive: true });
      const file = path.join(SCREENSHOTS, `${name}.png`);
      await page.screenshot({ path: file, fullPage: false });
      return file;
    },
    async close() {
      clearTimeout(watchdog);
      stopEvents();
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Polls `check` until it holds, however long a loaded machine takes. What never comes ends with the
// page session's watchdog, which closes the browser and reports where the page stood.
export async function until(host, check, what) {
  while (!(await check())) {
    if (host.abandoned) throw new Error(`${what}: ${host.abandoned.message}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits for a toast that starts with `text`: the one shown now, or one shown since the last such wait
// ended, even if it has gone again.
export async function waitForToast(page, text) {
  await page.waitForFunction((expected) => {
    const shown = window.__vesmarHarnessToasts;
    const found =
      shown.slice(window.__vesmarHarnessToastsSeen ?? 0).some((line) => line.startsWith(expected)) ||
      document.querySelector('#toast.visible')?.textContent.startsWith(expected);
    if (found) window.__vesmarHarnessToastsSeen = shown.length;
    return found;
  }, text);
}

// The text of the page's last toast, shown now or gone already; null before the first.
export const lastToast = (page) => page.evaluate(() => window.__vesmarHarnessToasts.at(-1) ?? null);

// How many toasts the page has shown so far, gone or not.
export const toastCount = (page) => page.evaluate(() => window.__vesmarHarnessToasts.length);

// Waits for the page to have sent `command` (its reply included).
export function waitForReply(app, command) {
  return app.firstReply(command);
}

// Stops the page's timers a moment ahead of its time. Its clock runs on while that time is read, on a
// loaded machine past the moment: then the stop is asked for further ahead.
export async function pausePageClock(page) {
  for (let ahead = 100; ; ahead *= 2) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + ahead);
      return;
    } catch (error) {
      if (!String(error).includes('Cannot fast-forward to the past')) throw error;
    }
  }
}
