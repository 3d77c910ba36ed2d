// The page's save road and its lock, driven through a bridge whose answers the test holds back: one
// save at a time, a save and a folder run never on their way together (also in seeded random
// schedules), what a lock does to a save on its way, what a lock leaves behind, and the exclusive run
// that every such flow goes through.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

// A bridge that records each command and answers it when the test says so.
const sent = [];
const held = new Map();
let answers = {};
globalThis.window = {
  __VESMAR_INTERNALS__: {},
  __VESMAR_BRIDGE__: {
    invoke(command, args) {
      sent.push([command, structuredClone(args)]);
      if (held.has(command)) {
        return new Promise((resolve, reject) => held.get(command).push({ resolve, reject, args }));
      }
      const answer = answers[command];
      return typeof answer === 'function' ? answer(args) : answer;
    },
  },
  scrollTo() {},
};

// Just enough of a document for the elements the lock and the entry screen touch.
class FakeElement {
  constructor() {
    this.textContent = '';
    this.innerHTML = '';
    this.open = false;
    this.classList = new Set();
    this.classList.contains = this.classList.has;
    this.classList.remove = (...names) => names.forEach((name) => this.classList.delete(name));
    this.classList.toggle = (name, on) => (on ? this.classList.add(name) : this.classList.delete(name));
  }

  replaceChildren() {
    this.textContent = '';
  }

  close() {
    this.open = false;
  }
}
const elements = { '#app': new FakeElement(), '#modal': new FakeElement(), '#toast': new FakeElement() };
globalThis.document = {
  visibilityState: 'hidden',
  documentElement: new FakeElement(),
  querySelector: (selector) => elements[selector] ?? null,
  hasFocus: () => false,
};
globalThis.requestAnimationFrame = () => {};

const pageState = await import('../../native-ui/locales/nl/page-state.mjs');
const { state, features, activeEditor, setActiveEditor, toast, runExclusive, epochGuard, entries } = pageState;
const { readRecord } = await import('../../native-ui/locales/nl/storage.mjs');
const { persist, persistFull, lock, systemFile, appendItems, connectWorkspace, closeModal, renderAuth } = await import(
  '../../native-ui/locales/nl/page-session.mjs'
);
const { invoke } = await import('../../native-ui/locales/nl/native.mjs');
const { driveSync } = await import('../../native-ui/locales/nl/drive-sync.mjs');
const { moveToBin, restoreFromBin } = await import('../../native-ui/locales/nl/page-bin.mjs');

const b64 = (length, fill = 5) => Buffer.alloc(length, fill).toString('base64');
const envelope = (fill) => ({
  format: 'orvel-vault',
  version: 6,
  kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 600000, salt: b64(32) },
  cipher: { name: 'AES-GCM', iv: b64(12) },
  data: b64(64, fill),
  passwordWrap: { salt: b64(32), iv: b64(12), data: b64(48) },
});
const item = (id, title, more = {}) => ({
  id, title, username: '', password: '', url: '', notes: '', createdAt: '2024-01-02T03:04:05Z',
  updatedAt: '2024-01-02T03:04:05Z', favorite: false, ...more,
});
const MAIL = item('6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f', 'Mail');
const BANK = item('0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9', 'Bank');
const OLD = item('9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a', 'Oud', { deletedAt: '2024-03-01T00:00:00Z' });

const queued = [];
const rendered = [];
const hold = (command) => held.set(command, []);
// Answers the oldest held call of a command, or fails it with an Error, and lets the page's promise
// chain run on.
async function release(command, answer) {
  const call = held.get(command).shift();
  if (answer instanceof Error) call.reject(answer);
  else call.resolve(typeof answer === 'function' ? answer(call.args) : answer);
  for (let turn = 0; turn < 20; turn += 1) await Promise.resolve();
}
// Lets everything the page has queued run, so that a command it should not send yet would be seen.
const drained = () => new Promise((resolve) => setImmediate(resolve));
// Lets the page's promise chain run until its call of a held command has arrived.
async function reached(command) {
  for (let turn = 0; turn < 100 && held.get(command).length === 0; turn += 1) await Promise.resolve();
  assert.equal(held.get(command).length, 1, `${command} was sent`);
}
const commands = () => sent.map(([command]) => command);

function openVault(list = [MAIL, OLD]) {
  state.session = { key: 'session-1', envelope: envelope(1), entries: list, demo: false };
  state.stored = state.session.envelope;
}

beforeEach(() => {
  lock('');
  sent.length = 0;
  held.clear();
  queued.length = 0;
  rendered.length = 0;
  answers = {
    encrypt_entries: () => envelope(2),
    read_record: () => ({ envelope: state.stored, meta: {}, archives: [] }),
    write_record: null,
    lock_sessions: null,
  };
  features.sync = {
    queue: (options) => queued.push(options), run() {}, hold: async () => () => {}, running: false, state: { kind: 'local' },
  };
  state.drive = null;
  connectWorkspace({ render: (options) => rendered.push(options), restoreDraft: async () => {}, purgeBin: async () => {} });
  elements['#toast'].textContent = '';
  openVault();
});

test('a save encrypts the whole list, writes it over the version it was made from, and then holds it', async () => {
  const session = state.session;
  // The page has read the record (at its start); the host checks the stored vault against
  // `expectedData` itself, so nothing reads the record again before the write.
  await readRecord();
  sent.length = 0;
  assert.equal(await persist([MAIL, BANK]), true);
  assert.deepEqual(commands(), ['encrypt_entries', 'write_record']);
  assert.deepEqual(sent[0][1].entries.map((entry) => entry.title), ['Mail', 'Bank', 'Oud'], 'the bin goes along');
  assert.equal(sent[1][1].expectedData, envelope(1).data);
  assert.equal(sent[1][1].record.envelope.data, envelope(2).data);
  assert.deepEqual(session.entries.map((entry) => entry.title), ['Mail', 'Bank', 'Oud']);
  assert.equal(session.envelope.data, envelope(2).data);
  assert.equal(state.stored.data, envelope(2).data);
  assert.equal(state.busy, false);
  assert.deepEqual(queued, [{ interactive: true }]);
});

test('the demonstration vault saves in the page alone', async () => {
  state.session = { demo: true, entries: [MAIL] };
  assert.equal(await persist([MAIL, BANK]), true);
  assert.deepEqual(sent, []);
  assert.deepEqual(state.session.entries, [MAIL, BANK]);
  assert.deepEqual(queued, []);
});

test('while a save is on its way every other road that saves is refused and sends nothing', async () => {
  hold('encrypt_entries');
  const first = persist([MAIL, BANK]);
  assert.equal(state.busy, true);
  const refusals = [
    ['another save', async () => assert.equal(await persistFull([MAIL]), false)],
    ['moving to the bin', async () => {
      await moveToBin(MAIL);
      assert.equal(elements['#toast'].textContent, 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.');
    }],
    ['restoring from the bin', async () => {
      elements['#toast'].textContent = '';
      await restoreFromBin(OLD.id);
      assert.equal(elements['#toast'].textContent, 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.');
    }],
    ['appending imported items', () =>
      assert.rejects(appendItems([BANK]), { message: 'Importeren is onderbroken. Je bestaande items blijven bewaard.' })],
    ['a native dialog', () => assert.rejects(systemFile('choose_record_image', {}), { message: 'Wacht even tot het bijwerken klaar is.' })],
  ];
  for (const [name, attempt] of refusals) {
    await attempt();
    assert.deepEqual(commands(), ['encrypt_entries'], name);
  }
  await release('encrypt_entries', envelope(2));
  assert.equal(await first, true);
  assert.equal(state.busy, false);
  assert.deepEqual(state.session.entries.map((entry) => entry.title), ['Mail', 'Bank', 'Oud']);
  held.clear();
  assert.equal(await persist([MAIL]), true, 'the next save goes through');
});

test('a lock during a save ends it without taking its result, whichever step it is waiting for', async () => {
  for (const step of ['encrypt_entries', 'write_record']) {
    lock('');
    openVault();
    const session = state.session;
    sent.length = 0;
    held.clear();
    hold(step);
    const saving = persist([MAIL, BANK]);
    await reached(step);
    lock('');
    assert.equal(state.busy, false, step);
    // A new unlock before the old answer arrives: the old save must not touch it either.
    openVault([BANK]);
    state.busy = true;
    await release(step, answers[step]);
    assert.equal(await saving, false, step);
    if (step === 'encrypt_entries') assert.ok(!commands().includes('write_record'), 'a list not yet encrypted is never written');
    assert.deepEqual(session.entries, [MAIL, OLD], step);
    assert.equal(session.envelope.data, envelope(1).data, step);
    assert.deepEqual(state.session.entries, [BANK], step);
    assert.equal(state.stored.data, envelope(1).data, step);
    assert.equal(state.busy, true, `${step}: the new session's work is not cleared by the old save`);
    assert.deepEqual(queued, [], step);
    state.busy = false;
  }
});

// The page's own folder router on this bridge, wired as the start-up wires it, with a folder connected.
function folderRouter() {
  state.drive = { configured: true, label: 'Gedeeld' };
  const legacy = { state: { kind: 'local' }, running: false, run: async () => legacy.state };
  const { beginAdopting, holdRemoteSession, endAdopting } = pageState;
  features.sync = driveSync({
    state, invoke, legacy, onStatus: () => {}, renderShell: (options) => rendered.push(options), toast, lock, closeModal,
    renderAuth, runExclusive, epochGuard, beginAdopting, holdRemoteSession, endAdopting,
  }).router;
  return features.sync;
}
const SYNCED = { kind: 'synced', label: 'Map bijgewerkt', detail: '', versions: [] };
const CHANGED = 'Je kluis is ondertussen gewijzigd. Probeer opnieuw.';

test('a save asked for during a folder run waits for its end and goes on only over the version it was made from', async () => {
  const cases = [
    ['the run brings nothing new', { ...SYNCED }, 'written'],
    ['the run fails', new Error('De map is niet bereikbaar.'), 'written'],
    ['the run brings a newer version', { ...SYNCED, envelope: envelope(3) }, 'refused'],
    ["the run's version does not open", { ...SYNCED, envelope: envelope(3) }, 'locked'],
  ];
  for (const [name, reply, outcome] of cases) {
    lock('');
    openVault();
    const session = state.session;
    sent.length = 0;
    held.clear();
    answers.open_with_key = outcome === 'locked' ? () => Promise.reject(new Error('Ongeldige of beschadigde Vesmar-kluis.')) : [BANK];
    hold('drive_sync');
    const router = folderRouter();
    router.run();
    await reached('drive_sync');
    const saving = persist([MAIL, BANK]);
    assert.equal(state.busy, true, name);
    await drained();
    assert.deepEqual(commands(), ['drive_sync'], `${name}: nothing of the save goes out during the run`);
    await release('drive_sync', reply);
    if (outcome === 'written') {
      assert.equal(await saving, true, name);
      // The run may have rewritten the record's meta: the save reads it before it writes.
      assert.deepEqual(commands(), ['drive_sync', 'encrypt_entries', 'read_record', 'write_record', 'drive_sync'], name);
      assert.equal(sent[3][1].expectedData, envelope(1).data, name);
      assert.equal(session.envelope.data, envelope(2).data, name);
    } else if (outcome === 'refused') {
      await assert.rejects(saving, { message: CHANGED }, name);
      assert.deepEqual(commands(), ['drive_sync', 'open_with_key'], `${name}: the list made from the older version is not written`);
      assert.equal(session.envelope.data, envelope(3).data, name);
      assert.deepEqual(session.entries, [BANK], `${name}: the version the run brought stays open`);
    } else {
      assert.equal(await saving, false, name);
      assert.equal(state.session, null, name);
      assert.deepEqual(commands(), ['drive_sync', 'open_with_key', 'lock_sessions'], name);
    }
    assert.equal(state.busy, false, name);
  }
});

test('a folder run asked for during a save goes out once after it, however the save ends; a choice is refused', async () => {
  const cases = [
    ['written', 'write_record', null, true],
    ['encrypting fails', 'encrypt_entries', new Error('Versleutelen is mislukt.'), 'Versleutelen is mislukt.'],
    ['the host refuses the write', 'write_record', new Error(CHANGED), CHANGED],
  ];
  for (const [name, step, answer, outcome] of cases) {
    lock('');
    openVault();
    sent.length = 0;
    held.clear();
    hold(step);
    hold('drive_sync');
    const router = folderRouter();
    const saving = persist([MAIL, BANK]);
    await reached(step);
    // The visibility and online triggers ask for a run whatever the page is doing.
    router.run();
    router.run();
    await assert.rejects(router.resolve('local'), { message: 'Wacht tot het bijwerken klaar is.' }, name);
    await drained();
    assert.ok(!commands().includes('drive_sync'), `${name}: no run goes out during the save`);
    await release(step, answer);
    if (outcome === true) assert.equal(await saving, true, name);
    else await assert.rejects(saving, { message: outcome }, name);
    await drained();
    const runs = () => sent.filter(([command]) => command === 'drive_sync');
    assert.equal(runs().length, 1, `${name}: the runs asked for go out as one`);
    assert.equal(runs()[0][1].choice, null, `${name}: without the refused choice`);
    await release('drive_sync', { ...SYNCED });
    await drained();
    assert.equal(runs().length, 1, name);
    router.run();
    assert.equal(runs().length, 2, `${name}: the router is free again`);
  }
});

test('a lock clears the session and the views, keeps the stored vault and hands the open draft to the host', () => {
  const calls = [];
  const writer = {
    checkpoint: (snapshot) => {
      calls.push(['checkpoint', snapshot]);
      return { id: 'draft-1', snapshot };
    },
    suspend: () => calls.push(['suspend']),
    discard: async () => calls.push(['discard']),
  };
  setActiveEditor({ writer, view: { snapshot: () => ({ title: 'Half getypt' }) } });
  features.serviceIcons = { reset: () => calls.push(['reset icons']) };
  elements['#modal'].open = true;
  const stored = state.stored;
  Object.assign(state, {
    setupStep: 'create', unlockPassword: true, busy: true, selected: MAIL.id, query: 'ma', adopting: false,
    remoteSession: { session: {}, epoch: state.epoch },
  });
  state.expandedTypes.add('login');
  state.revealed.add('password');
  const epoch = state.epoch;

  lock();

  assert.deepEqual(
    { setupStep: state.setupStep, unlockPassword: state.unlockPassword, busy: state.busy, session: state.session,
      remoteSession: state.remoteSession, selected: state.selected, query: state.query, adopting: state.adopting },
    { setupStep: 'welcome', unlockPassword: false, busy: false, session: null, remoteSession: null, selected: null, query: '',
      adopting: false },
  );
  assert.equal(state.epoch, epoch + 1);
  assert.equal(state.expandedTypes.size + state.revealed.size, 0);
  assert.equal(state.stored, stored, 'the stored vault stays for the unlock screen');
  assert.equal(activeEditor, null);
  assert.deepEqual(calls, [['checkpoint', { title: 'Half getypt' }], ['suspend'], ['reset icons']], 'the draft is kept, not discarded');
  assert.deepEqual(sent, [['lock_sessions', { pendingDraft: { id: 'draft-1', snapshot: { title: 'Half getypt' } } }]]);
  assert.equal(elements['#modal'].open, false);
  assert.match(elements['#app'].innerHTML, /data-action="show-password"/, 'the unlock screen is drawn');
  assert.equal(elements['#toast'].textContent, 'Je kluis is vergrendeld.');
  features.serviceIcons = null;
});

test('a lock without an editor sends no draft, and an empty message shows no toast', () => {
  elements['#toast'].textContent = '';
  lock('');
  assert.deepEqual(sent, [['lock_sessions', { pendingDraft: null }]]);
  assert.equal(elements['#toast'].textContent, '');
});

// The one road by which a flow claims the page: what it refuses, what it clears, and what its guard says.
test('an exclusive run is refused while another is busy, and while a sync runs unless it holds or ignores the router', async () => {
  const cases = [
    // what is on its way, how the run meets the router, whether the work runs
    ['nothing', 'refuse', true],
    ['a sync run', 'refuse', false],
    ['a sync run', 'hold', true],
    ['a sync run', 'ignore', true],
    ['another flow', 'refuse', false],
    ['another flow', 'hold', false],
    ['another flow', 'ignore', false],
  ];
  for (const [onItsWay, sync, runs] of cases) {
    const name = `${onItsWay}, ${sync}`;
    lock('');
    features.sync.running = onItsWay === 'a sync run';
    let other = null;
    let releaseOther = null;
    if (onItsWay === 'another flow') other = runExclusive(() => new Promise((resolve) => (releaseOther = resolve)), { sync: 'ignore' });
    let ran = false;
    const result = await runExclusive(
      () => {
        ran = true;
        assert.equal(state.busy, true, `${name}: busy while the work runs`);
        return 'done';
      },
      { sync, refused: () => 'refused' },
    );
    assert.equal(ran, runs, name);
    assert.equal(result, runs ? 'done' : 'refused', name);
    assert.equal(state.busy, onItsWay === 'another flow', `${name}: a refusal leaves the other flow's busy alone`);
    releaseOther?.();
    await other;
    assert.equal(state.busy, false, name);
  }
});

test('an exclusive run clears busy however its work ends, and a holding run lets the router go after it', async () => {
  const order = [];
  features.sync.hold = async () => {
    order.push('held');
    return () => order.push('let go');
  };
  const endings = [
    ['returns', () => 1, async (run) => assert.equal(await run, 1)],
    ['throws', () => {
      throw new Error('mislukt');
    }, (run) => assert.rejects(run, { message: 'mislukt' })],
    ['rejects after a wait', async () => {
      await null;
      throw new Error('later mislukt');
    }, (run) => assert.rejects(run, { message: 'later mislukt' })],
  ];
  for (const [name, work, outcome] of endings) {
    order.length = 0;
    const run = runExclusive(() => {
      order.push('work');
      return work();
    }, { sync: 'hold' });
    await outcome(run);
    assert.equal(state.busy, false, name);
    assert.deepEqual(order, ['held', 'work', 'let go'], name);
  }
});

test("a lock turns an exclusive run's guard false and frees the page; the run's end then clears nothing of the next", async () => {
  const session = state.session;
  let resume = null;
  let guard = null;
  const first = runExclusive(async (run) => {
    guard = run;
    await new Promise((resolve) => (resume = resolve));
    return run.moved();
  }, { session });
  assert.equal(guard.current(), true);
  lock('');
  assert.equal(guard.current(), false);
  assert.equal(state.busy, false, 'the lock frees the page at once');
  openVault();
  let resumeNext = null;
  const next = runExclusive(() => new Promise((resolve) => (resumeNext = resolve)));
  resume();
  assert.equal(await first, true, 'the first run learns that it was overtaken');
  assert.equal(state.busy, true, "the next run's busy stands");
  resumeNext();
  await next;
  assert.equal(state.busy, false);

  // Another vault opened in the same epoch is no less a change for a guard that watches the session.
  const watching = epochGuard(state.session);
  const epochOnly = epochGuard();
  openVault();
  assert.deepEqual([watching.current(), epochOnly.current()], [false, true]);
});

// A small seeded generator, so that a failing schedule can be run again from its seed.
function seeded(seed) {
  let value = seed >>> 0;
  return () => {
    value = (value + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(value ^ (value >>> 15), 1 | value);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296;
  };
}

test('saves and folder runs interleaved at random through the real router never have commands out together', async () => {
  const SAVE_COMMANDS = ['encrypt_entries', 'read_record', 'write_record'];
  for (const seed of [1, 7, 42, 2024, 31337]) {
    const random = seeded(seed);
    const pick = (list) => list[Math.floor(random() * list.length)];
    lock('');
    openVault();
    sent.length = 0;
    held.clear();
    answers.open_with_key = [BANK];
    for (const command of [...SAVE_COMMANDS, 'drive_sync']) hold(command);
    const router = folderRouter();
    const saves = [];
    let fill = 10;
    const replies = {
      drive_sync: () => pick([{ ...SYNCED }, { ...SYNCED, envelope: envelope((fill += 1)) }, new Error('De map is niet bereikbaar.')]),
      encrypt_entries: () => pick([envelope((fill += 1)), envelope((fill += 1)), new Error('Versleutelen is mislukt.')]),
      read_record: () => ({ envelope: state.stored, meta: {}, archives: [] }),
      write_record: () => pick([null, null, new Error(CHANGED)]),
    };
    const outstanding = (commands) => commands.filter((command) => held.get(command).length > 0);
    const answerOne = async () => {
      const waiting = outstanding([...SAVE_COMMANDS, 'drive_sync']);
      if (!waiting.length) return;
      const command = pick(waiting);
      await release(command, replies[command]());
    };
    // Answering is what moves things on, so it comes up most often; a lock now and then.
    const steps = [
      ['save', () => {
        if (state.session) saves.push(persist([...entries(), BANK]).catch(() => false));
      }],
      // A run's own promise ends with its reply; the schedule goes on meanwhile.
      ['run', () => void router.run()],
      ['interactive run', () => void router.run({ interactive: true })],
      ['answer', answerOne],
      ['answer', answerOne],
      ['answer', answerOne],
      ['lock and open again', () => {
        lock('');
        openVault();
      }],
    ];
    const history = [];
    for (let step = 0; step < 300; step += 1) {
      const [name, act] = random() < 0.03 ? steps.at(-1) : pick(steps.slice(0, -1));
      history.push(name);
      await act();
      await drained();
      const sync = held.get('drive_sync').length > 0 || router.active;
      const saving = outstanding(SAVE_COMMANDS);
      assert.ok(!(sync && saving.length), `seed ${seed}, step ${step}: ${saving.join(', ')} out during a folder run (${history.slice(-8).join(' → ')})`);
    }
    // Every call is answered in the end; every save settles and nothing stays busy or held.
    for (let turn = 0; turn < 200; turn += 1) {
      const waiting = outstanding([...SAVE_COMMANDS, 'drive_sync']);
      if (!waiting.length) break;
      await release(waiting[0], replies[waiting[0]]());
      await drained();
    }
    await Promise.all(saves);
    assert.deepEqual(outstanding([...SAVE_COMMANDS, 'drive_sync']), [], `seed ${seed}`);
    assert.equal(state.busy, false, `seed ${seed}`);
    assert.equal(router.holds, 0, `seed ${seed}`);
    assert.ok(saves.length > 0 && sent.some(([command]) => command === 'write_record'), `seed ${seed}: the schedule saved`);
  }
});
