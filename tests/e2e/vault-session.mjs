// What the workspace tests share: a stored vault made through the host's own commands, the page
// unlocked on it, and an independent reader that opens vault.json with the password (the Python
// implementation of the fixtures, kept running so that each opening costs only its key derivation).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { openPage, pausePageClock, startTesthost, until, waitForToast, withinStep } from './harness.mjs';

export { pausePageClock, waitForToast };

export const PASSWORD = 'koperen lamp in de werkkamer';
export const WIDE = { width: 1280, height: 850 };
export const NARROW = { width: 375, height: 600 };
const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

export const ok = (reply) => {
  assert.ok(Object.hasOwn(reply, 'ok'), `command failed: ${reply.error}`);
  return reply.ok;
};

// An item as the page saves it; `n` makes its id.
export function item(n, title, more = {}) {
  const at = more.updatedAt ?? '2024-05-01T10:00:00.000Z';
  return {
    id: `5a0c3f1e-8b2d-4e6f-9a1c-${String(n).padStart(12, '0')}`,
    title,
    username: '',
    password: '',
    url: '',
    notes: '',
    createdAt: at,
    updatedAt: at,
    favorite: false,
    ...more,
  };
}

export async function storeVault(host, entries = [], password = PASSWORD) {
  const created = ok(await host.call('create_vault', { passphrase: password }));
  let { envelope } = created;
  if (entries.length) {
    envelope = ok(await host.call('encrypt_entries', { sessionId: created.key, kdf: envelope.kdf, entries, base: envelope }));
  }
  await storeEnvelope(host, envelope);
  ok(await host.call('lock_sessions', {}));
  return envelope;
}

export async function storeEnvelope(host, envelope) {
  ok(await host.call('write_record', { record: { envelope, meta: {}, archives: [] }, expectedData: null }));
}

export const vaultFile = (host) => path.join(host.dataDir, 'vault.json');
export const storedData = async (host) => JSON.parse(await readFile(vaultFile(host), 'utf8')).envelope.data;

// The page unlocked on a stored vault, with every page error and console error recorded.
//   entries: the items of a new vault; envelope + password: an envelope to store instead
//   language: the interface language the native side starts with
//   prepare(host): runs before the page opens, e.g. to point the testhost at a fixture server
export async function openVault({
  entries = [], envelope, password = PASSWORD, viewport = WIDE, pageClock = false, language = 'nl', prepare,
} = {}) {
  const host = await startTesthost();
  let app = null;
  const close = async () => {
    await app?.close();
    await host.close();
  };
  try {
    await prepare?.(host);
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), language);
    if (envelope) await storeEnvelope(host, envelope);
    else await storeVault(host, entries, password);
    app = await openPage(host, { viewport, pageClock });
    const errors = [];
    app.page.on('pageerror', (error) => errors.push(String(error)));
    app.page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    await app.load('/');
    const { page } = app;
    await page.click('[data-action="show-password"]');
    await page.fill('#master', password);
    await page.click('.auth-submit');
    await page.waitForSelector('.workspace');
    await page.waitForFunction(() => !document.querySelector('.unlock-curtain'));
    return { host, app, page, errors, close };
  } catch (error) {
    // The test never gets the session to close: it goes here, and the failure stays the setup's.
    await close();
    throw error;
  }
}

export async function assertClean({ app, errors }) {
  assert.deepEqual(errors, [], 'page errors');
  assert.deepEqual(app.blocked, [], 'requests outside the app origin');
  assert.deepEqual(await app.cspViolations(), [], 'policy violations');
}

// No slide or curtain under way, fonts loaded, two frames drawn.
export async function settled(page) {
  await page.waitForFunction(() => !document.querySelector('.navigation-snapshot, .unlock-curtain'));
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

// Waits until vault.json holds another envelope than the one whose data is `before`, however long a
// loaded machine takes; a save that never comes fails its step with the session's report.
export async function waitForSave(host, before) {
  await until(async () => (await storedData(host)) !== before, 'vault.json was never rewritten');
}

// The key derivation is a pure function of password and salt, and every save keeps the vault's salt:
// it is remembered, the rest of the opening (unwrapping, decrypting, reading) runs every time.
const OPENER = `
import functools, json, sys
sys.path.insert(0, sys.argv[1])
import make_fixtures
from make_fixtures import open_with_password, read_envelope
make_fixtures.derive_key = functools.lru_cache(maxsize=8)(make_fixtures.derive_key)
for line in sys.stdin:
    request = json.loads(line)
    try:
        items, _ = open_with_password(read_envelope(request["envelope"]), request["password"])
        print(json.dumps({"items": items}), flush=True)
    except Exception as failure:
        print(json.dumps({"error": str(failure)}), flush=True)
`;

// Opens envelopes with the independent implementation, one at a time, in one Python process.
export function vaultReader() {
  const child = spawn('/usr/bin/python3', ['-c', OPENER, FIXTURES], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  let queue = Promise.resolve();
  return {
    // The items of vault.json in `host`'s data folder, opened with `password`.
    read(host, password = PASSWORD) {
      const next = queue.then(async () => {
        const record = JSON.parse(await readFile(vaultFile(host), 'utf8'));
        child.stdin.write(`${JSON.stringify({ envelope: JSON.stringify(record.envelope), password })}\n`);
        const { value } = await withinStep(answers.next(), 'the independent reader opening vault.json');
        const answer = JSON.parse(value);
        assert.ok(!answer.error, `vault.json does not open: ${answer.error}`);
        return answer.items;
      });
      queue = next.catch(() => {});
      return next;
    },
    close() {
      child.stdin.end();
    },
  };
}

const LOCK_HOLDER = `
import fcntl, sys
lock = open(sys.argv[1], "a")
print("ready", flush=True)
for line in sys.stdin:
    fcntl.flock(lock, fcntl.LOCK_EX if line.strip() == "hold" else fcntl.LOCK_UN)
    print("done", flush=True)
`;

// Another holder of the vault record's lock file: while it holds the lock, write_record waits, so a
// save of the page stays running for as long as the test wants.
export async function recordLockHolder(host) {
  const child = spawn('/usr/bin/python3', ['-c', LOCK_HOLDER, path.join(host.dataDir, 'vault.lock')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const line = () => withinStep(lines.next(), 'the lock holder').then(({ value }) => value);
  assert.equal(await line(), 'ready');
  const send = async (word) => {
    child.stdin.write(`${word}\n`);
    assert.equal(await line(), 'done');
  };
  return {
    hold: () => send('hold'),
    release: () => send('release'),
    close: () => child.stdin.end(),
  };
}

// Moves the page's clock to `time` (milliseconds since the epoch) without letting the idle lock see
// the jump: time stands still while it moves and an input follows at the new time.
export async function movePageClock(page, time) {
  await pausePageClock(page);
  await page.clock.setSystemTime(time);
  await page.evaluate(() => document.dispatchEvent(new Event('pointerdown')));
  await page.clock.resume();
}

// Clicks what the page refuses to overlap with a look at the sync status (a system file or folder
// dialog, a restore): the page looks every few seconds and refuses while a look is on its way, as a
// user would see once in a while. Its timers stand still from before the click until the click has
// been handled, and the click waits until no look is on its way. The session needs `pageClock`.
export async function clickBetweenLooks({ page, app }, selector) {
  await pausePageClock(page);
  try {
    await app.quiet();
    await page.click(selector);
  } finally {
    await page.clock.resume();
  }
}

