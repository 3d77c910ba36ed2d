// The browser-test harness: the page in Debian's Chromium, its bridge object forwarding every call in
// order to a vesmar-testhost process, and every request of the app origin answered from the testhost's
// asset table with its real headers, so that the production policy is what the browser enforces.
//
//   const host = await startTesthost();            // temp data folder, or { dataDir }
//   const app = await openPage(host);               // { page, calls, replies, blocked, ... }
//   await app.page.evaluate(...); await host.control('advance', { ms: 300000 });
//   await app.close(); await host.close();
//
// Every wait of a test (an element, a condition, a page script, a command's answer) ends within
// STEP_LIMIT_MS, so that a stuck step fails on its own line; a failed test prints the report of each
// browser session it used; clean-up never throws and never waits for ever, and what a file leaves
// running is ended after its last test.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, afterEach } from 'node:test';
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

// How long one step of a test may wait for what it waits for: a command's answer, an element, a
// condition, a page script. Far longer than any step takes on a loaded 2-core machine, and short
// enough that a step waiting for what never comes fails on its own line within minutes, with the
// session's report, instead of the file running into ctest's limit.
export const STEP_LIMIT_MS = Number(process.env.VESMAR_E2E_STEP_LIMIT_MS ?? 180000);
// Clean-up waits this long for each of its parts, then takes the harder way or gives up on it.
const CLEANUP_LIMIT_MS = 20000;

class StepTimeout extends Error {}

// `promise`, or a StepTimeout naming `what` once `ms` have gone by without an answer.
export function withinStep(promise, what, ms = STEP_LIMIT_MS) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new StepTimeout(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// { ok, value } or { ok: false, error }, within `ms`: a clean-up step that never settles is given up.
async function settle(promise, what, ms = CLEANUP_LIMIT_MS) {
  try {
    return { ok: true, value: await withinStep(promise, what, ms) };
  } catch (error) {
    return { ok: false, error };
  }
}

// Everything a file started and has not ended yet (testhosts, browsers), and what the clean-up of the
// running test could not do. The clean-up itself never throws, so that it cannot take the place of a
// test's own failure; what it could not do fails the test after the test (see the hooks below).
const running = new Set();
const cleanupProblems = [];
const reportsOfTest = [];

function cleanupProblem(text) {
  cleanupProblems.push(text);
  process.stderr.write(`clean-up: ${text}\n`);
}

// A file run by the test runner reports every browser session a failed test used, fails a test whose
// clean-up left something behind, and ends whatever is still running after its last test, so that
// the process ends with its tests. Benchmark scripts share the harness without a runner.
const underTestRunner = Boolean(process.env.NODE_TEST_CONTEXT) || /\.test\.mjs$/.test(process.argv[1] ?? '');
if (underTestRunner) {
  afterEach(async (t) => {
    const reports = reportsOfTest.splice(0);
    const problems = cleanupProblems.splice(0);
    if (!t.passed) {
      for (const session of running) if (session.report) reports.push(await session.report());
      for (const report of reports) process.stderr.write(`${report}\n`);
      return;
    }
    if (problems.length) throw new Error(`clean-up failed: ${problems.join('; ')}`);
  });
  after(async () => {
    for (const resource of [...running]) await resource.close();
    // Anything that still holds the process is named and ended, rather than left to hold it.
    setTimeout(() => {
      const handles = process._getActiveHandles().map((handle) => handle.constructor?.name ?? typeof handle);
      process.stderr.write(`the file's tests are over, but the process is still held by: ${handles.join(', ')}\n`);
      process.exit(1);
    }, CLEANUP_LIMIT_MS).unref();
  });
}

// The processes that name `folder` (a browser's profile) in their command line: Chromium's browser,
// helper and crash-handler processes. The folder's name is unique to one session, so nothing else
// matches.
async function processesNaming(folder) {
  const found = [];
  for (const entry of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const line = await readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => '');
    if (line.split('\0').some((part) => part.endsWith(folder) || part.includes(`${folder}/`))) found.push(Number(entry));
  }
  return found;
}

// Ends every process of a browser session by force: the browser leads a process group of its own.
async function killBrowser(profile) {
  for (let round = 0; round < 50; round += 1) {
    const left = await processesNaming(profile);
    if (!left.length) return true;
    for (const pid of left) {
      for (const target of [-pid, pid]) {
        try {
          process.kill(target, 'SIGKILL');
        } catch {
          // Gone already, or not a group leader.
        }
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return false;
}

// Removes a folder that a process may still be writing into: retried while entries keep appearing
// (ENOTEMPTY), and given up after a while with a note rather than awaited for ever.
async function removeFolder(folder) {
  const removing = rm(folder, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  const removed = await settle(removing, `removing ${folder}`);
  if (!removed.ok) cleanupProblem(`${folder} stays behind: ${removed.error.message}`);
}

// One testhost process speaking JSON lines. `call`, `asset` and `control` answer the reply line of
// their request, or fail after the step limit; events ("vesmar-…") go to every function passed to
// `onEvent`.
export async function startTesthost({ dataDir } = {}) {
  const ownFolder = dataDir === undefined;
  const folder = dataDir ?? (await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-data-')));
  const child = spawn(testhostPath(), [folder], { stdio: ['pipe', 'pipe', 'inherit'] });
  // A testhost that has died refuses the pipe: the request fails with `ended` below, not the file.
  child.stdin.on('error', () => {});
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
    const answer = new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      child.stdin.write(line);
    });
    const what = `the testhost's answer to ${fields.cmd ?? fields.control ?? `asset ${fields.asset}`}`;
    return withinStep(answer, what).finally(() => pending.delete(id));
  }

  let closing = null;
  const host = {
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
    // Ends the testhost (by force when it does not end on the closed pipe) and removes its own data
    // folder; never throws and never waits for ever, and answers how the testhost ended.
    close() {
      closing ??= (async () => {
        if (!ended) {
          child.stdin.end();
          if (!(await settle(exited, 'the testhost ending')).ok) {
            child.kill('SIGKILL');
            const killed = await settle(exited, 'the testhost ending after SIGKILL');
            if (!killed.ok) cleanupProblem(`testhost ${child.pid} does not end`);
          }
        }
        if (ownFolder) await removeFolder(folder);
        running.delete(host);
        return ended;
      })();
      return closing;
    },
  };
  running.add(host);
  return host;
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

// What a failed test's session shows: its last commands and replies, and the page's screen, dialog,
// error line and toast, read with a limit of its own since the page itself may be what hangs.
async function sessionReport(page, calls, replies, browserTrail) {
  const read = await settle(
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
    'the page answering for the report',
    10000,
  );
  const shown = read.ok ? read.value : `(${read.error.message})`;
  const last = replies.slice(-8).map(({ command, reply }) => ({ command, outcome: Object.hasOwn(reply, 'error') ? reply.error : 'ok' }));
  return `browser session of the failed test\n  calls: ${JSON.stringify(calls.slice(-12))}\n  replies: ${JSON.stringify(last)}\n  page: ${JSON.stringify(shown)}\n  browser: ${JSON.stringify(browserTrail)}`;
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

// Page scripts have no timeout of their own in Playwright: each is given the step limit, like every
// other wait of a test.
const PAGE_SCRIPTS = ['evaluate', 'evaluateHandle', '$eval', '$$eval'];
function boundPageScripts(page) {
  for (const name of PAGE_SCRIPTS) {
    const run = page[name].bind(page);
    page[name] = (...args) => withinStep(run(...args), `page.${name}`);
  }
}

// A click of a test is meant for its element where the element comes to rest. While a page slides in
// (or the unlock curtain lifts) the element moves, and a press and its release, far apart on a loaded
// machine, can meet different elements: Playwright checks the element only at the press. So every
// click waits until no animation of the page moves the element, then clicks with Playwright's checks.
function clickWhereStill(page) {
  page.click = async (selector, options) => {
    const target = page.locator(selector).first();
    const element = await target.elementHandle();
    await page.waitForFunction(
      (node) =>
        !node.isConnected ||
        !document
          .getAnimations()
          .some((animation) => animation.playState === 'running' && animation.effect?.target?.contains(node)),
      element,
    );
    await element.dispose();
    await target.click(options);
  };
}

// Opens the page of `host` in a fresh Chromium with an empty profile.
//   viewport: { width, height } (1280 × 850 by default)
//   localStorage: entries put into the page's storage before its first script runs
//   pageClock: install Playwright's clock so that `advance` moves the page's timers too
export async function openPage(host, { viewport = { width: 1280, height: 850 }, localStorage, pageClock = false } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-chromium-'));
  const launched = await settle(
    chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport,
      serviceWorkers: 'block',
      timeout: STEP_LIMIT_MS,
    }),
    'launching Chromium',
    STEP_LIMIT_MS + CLEANUP_LIMIT_MS,
  );
  if (!launched.ok) {
    await killBrowser(profile);
    await removeFolder(profile);
    throw launched.error;
  }
  const context = launched.value;
  // Every wait of a test is for something to happen, however long a loaded machine takes, up to the
  // step limit: what never comes fails its step.
  context.setDefaultTimeout(STEP_LIMIT_MS);
  const calls = [];
  const replies = [];
  const blocked = [];
  const replyWaiters = new Set();
  // Replies that the test holds back from the page, by command (see `holdReplies`).
  const held = new Map();
  // What happens to the page as the browser sees it, kept here rather than in the page, so that a
  // report still has it when the page has gone: a navigation, another page opened, a crash, a close.
  const browserTrail = [];
  const opened = Date.now();
  const browserNote = (text) => {
    browserTrail.push(`${Date.now() - opened} ${text}`);
    if (browserTrail.length > 60) browserTrail.shift();
  };

  let page = null;
  let stopEvents = () => {};
  let closing = null;
  const session = {
    report: () =>
      page
        ? sessionReport(page, calls, replies, browserTrail)
        : `browser session without a page\n  browser: ${JSON.stringify(browserTrail)}`,
    // Ends the browser and removes its profile; never throws and never waits for ever. A browser that
    // does not close in time, or leaves a process behind, is ended by force with its process group.
    close() {
      closing ??= (async () => {
        stopEvents();
        if (underTestRunner) reportsOfTest.push(await session.report());
        const closed = await settle(context.close(), 'the browser closing');
        if (!closed.ok) cleanupProblem(`the browser did not close: ${closed.error.message}`);
        if (!(await killBrowser(profile))) cleanupProblem(`processes of ${profile} do not end`);
        await removeFolder(profile);
        running.delete(session);
      })();
      return closing;
    },
  };
  running.add(session);

  try {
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
      await held.get(request.command);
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

    const shown = context.pages()[0] ?? (await context.newPage());
    shown.on('framenavigated', (frame) => frame === shown.mainFrame() && browserNote(`navigated to ${frame.url()}`));
    shown.on('crash', () => browserNote('page crashed'));
    shown.on('close', () => browserNote('page closed'));
    context.on('page', (other) => other !== shown && browserNote(`another page opened: ${other.url()}`));
    boundPageScripts(shown);
    clickWhereStill(shown);
    page = shown;
    if (pageClock) await context.clock.install();
    stopEvents = host.onEvent((event) => {
      shown.evaluate((name) => window.__VESMAR_INTERNALS__?.emit(name), event).catch(() => {});
    });
  } catch (error) {
    await session.close();
    throw error;
  }

  // The reply to the `index`-th call of `command` (from 0), as soon as it is there.
  const replyAt = (command, index) => {
    let check;
    const found = new Promise((resolve) => {
      check = () => {
        const reply = replies.filter((entry) => entry.command === command)[index];
        if (!reply) return;
        replyWaiters.delete(check);
        resolve(reply.reply);
      };
      replyWaiters.add(check);
      check();
    });
    return withinStep(found, `reply ${index + 1} to ${command}`).finally(() => replyWaiters.delete(check));
  };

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
    // From now on the page gets its replies to `command` only once the function answered is called:
    // the command runs, the page waits for its answer. For what the page shows meanwhile.
    holdReplies(command) {
      let release;
      const gate = new Promise((resolve) => {
        release = resolve;
      });
      held.set(command, gate);
      return () => {
        if (held.get(command) === gate) held.delete(command);
        release();
      };
    },
    // Waits until no call of the page is on its way and the page has run what follows each reply.
    async quiet() {
      await page.waitForFunction(() => window.__vesmarHarnessPending === 0);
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
    close: () => session.close(),
  };
}

// Polls `check` until it holds, however long a loaded machine takes, up to the step limit: `what`
// then names what never came.
export async function until(check, what) {
  const deadline = Date.now() + STEP_LIMIT_MS;
  while (!(await check())) {
    if (Date.now() > deadline) throw new StepTimeout(`${what}: not within ${STEP_LIMIT_MS} ms`);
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
