// The sync router against a fake host whose replies the test releases: one folder run in flight and at
// most one remembered whatever asks, replies of a session that has gone dropped, the statuses a run
// shows on its way, choices refused while a run is in flight, a save's hold that keeps runs off until it
// is let go, and when a run may pull.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const { SyncRouter, pullRule } = await import('../../native-ui/locales/nl/drive-sync.mjs');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const SYNCED = { detail: '', kind: 'synced', label: 'Map bijgewerkt', versions: [] };
const CONFLICT = {
  detail: 'Er is niets overschreven. Kies welke kluis verdergaat; de andere versies blijven versleuteld bewaard.',
  kind: 'conflict',
  label: 'Twee versies — kies een kopie',
  versions: [{ createdAt: 1767225600000, device: 'Windows', id: '4b0e8d4c-1a52-4f6e-9a57-2f1d0c3b4a59' }],
};

// A host whose every call waits until the test answers it; `pull` is what the pull rule says now.
function world({ drive = { configured: true, label: 'Gedeeld' }, session = { key: 'sessie-1', demo: false } } = {}) {
  const calls = [];
  const shown = [];
  const changes = [];
  const legacyRuns = [];
  const w = {
    calls,
    shown,
    changes,
    legacyRuns,
    drive,
    session,
    pull: true,
    onChange: async (envelope) => changes.push(envelope),
  };
  const legacy = {
    state: { kind: 'local', label: 'Alleen dit apparaat', detail: '' },
    running: false,
    run: async () => {
      legacyRuns.push('run');
      return legacy.state;
    },
  };
  w.legacy = legacy;
  w.router = new SyncRouter({
    legacy,
    connection: () => w.drive,
    session: () => w.session,
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject });
      }),
    canPull: () => w.pull,
    onChange: (envelope) => w.onChange(envelope),
    onStatus: (status) => shown.push(status.kind),
  });
  // Answers the oldest unanswered call.
  w.answer = async (reply) => {
    const call = calls.find((entry) => !entry.done);
    call.done = true;
    call.resolve(reply);
    await settle();
  };
  w.fail = async (message) => {
    const call = calls.find((entry) => !entry.done);
    call.done = true;
    call.reject(new Error(message));
    await settle();
  };
  return w;
}

test('one run in flight and exactly one remembered, however many triggers arrive', async () => {
  // Every trigger of the page ends in one of these calls: start-up, unlock, the poll, focus, online,
  // visibility and a closed dialog call run(); a save queues an interactive run; the folder screen's
  // button runs interactively.
  const triggers = [
    ['start-up', (router) => router.run()],
    ['a save', (router) => router.queue({ interactive: true })],
    ['the poll', (router) => router.run()],
    ['focus', (router) => router.run()],
    ['online', (router) => router.run()],
    ['visible', (router) => router.run()],
    ['a closed dialog', (router) => router.run()],
    ['"Nu bijwerken"', (router) => router.run({ interactive: true })],
  ];
  for (const count of [1, 2, triggers.length]) {
    const w = world();
    const first = w.router.run();
    assert.equal(w.router.running, true);
    for (const [, trigger] of triggers.slice(0, count)) trigger(w.router);
    await settle();
    assert.equal(w.calls.length, 1, `${count} triggers during a run send nothing yet`);
    await w.answer(SYNCED);
    assert.deepEqual(await first, SYNCED);
    assert.equal(w.calls.length, 2, `${count} triggers give exactly one more run`);
    assert.equal(w.calls[1].args.choice, null);
    await w.answer(SYNCED);
    assert.equal(w.calls.length, 2, 'and nothing after it');
    assert.equal(w.router.running, false);
  }
});

test('a run without a trigger meanwhile is not repeated, and a save runs after its own code', async () => {
  const w = world();
  w.router.queue({ interactive: true });
  assert.equal(w.calls.length, 0, 'a queued run waits for the microtask');
  await settle();
  assert.deepEqual(w.calls.map((call) => [call.command, call.args]), [
    ['drive_sync', { sessionId: 'sessie-1', canPull: true, choice: null }],
  ]);
  await w.answer(SYNCED);
  assert.equal(w.calls.length, 1);
});

test('a reply or failure for a session that has changed meanwhile is dropped', async () => {
  const cases = [
    ['locked', null, (w) => w.answer({ ...CONFLICT })],
    ['another vault', { key: 'sessie-2', demo: false }, (w) => w.answer({ ...SYNCED, envelope: { data: 'nieuw' } })],
    ['locked, then the run failed', null, (w) => w.fail('Je kluis is vergrendeld. Open hem opnieuw.')],
  ];
  for (const [name, next, reply] of cases) {
    const w = world();
    const primed = w.router.run();
    await w.answer({ ...SYNCED });
    await primed;
    const before = w.router.state;
    const run = w.router.run();
    w.session = next;
    await reply(w);
    assert.equal(await run, before, name);
    assert.equal(w.router.state, before, name);
    assert.deepEqual(w.changes, [], `${name}: nothing is taken over`);
    assert.deepEqual(w.shown, ['syncing', 'synced'], `${name}: no status after the change`);
  }
});

test('a run shows progress only when asked for or after "local", and ends with the reply or the failure', async () => {
  const w = world();
  // The first run starts from "local", so it shows the check.
  let run = w.router.run();
  assert.equal(w.router.state.label, 'Map controleren…');
  await w.answer({ ...CONFLICT });
  assert.deepEqual(await run, CONFLICT);

  // A poll on top of a conflict keeps the choices until its reply.
  run = w.router.run();
  assert.equal(w.router.state.kind, 'conflict');
  await w.answer({ ...CONFLICT });
  await run;

  // An interactive run shows the check again, the versions kept meanwhile.
  run = w.router.run({ interactive: true });
  assert.equal(w.router.state.kind, 'syncing');
  assert.equal(w.router.state.detail, '');
  assert.deepEqual(w.router.state.versions, CONFLICT.versions);
  await w.fail('Schrijven naar de map is mislukt.');
  assert.deepEqual(await run, {
    kind: 'offline',
    label: 'Map niet bijgewerkt — lokale kopie bewaard',
    detail: 'Schrijven naar de map is mislukt.',
    versions: [],
  });
  assert.deepEqual(w.shown, ['syncing', 'conflict', 'conflict', 'syncing', 'offline']);
});

test('a reply that brings a version is taken over before its status shows; a reply without one is not', async () => {
  const w = world();
  const order = [];
  w.onChange = async (envelope) => {
    order.push(`take over ${envelope.data}`);
    await settle();
    order.push(`status ${w.router.state.kind}`);
  };
  const run = w.router.run();
  await w.answer({ ...SYNCED, envelope: { data: 'van-elders' } });
  const result = await run;
  assert.deepEqual(order, ['take over van-elders', 'status syncing']);
  assert.equal(result.kind, 'synced');

  const again = w.router.run();
  await w.answer({ ...SYNCED });
  await again;
  assert.equal(order.length, 2);
});

test('a take-over that fails shows the failure; one that ends in a lock shows nothing more', async () => {
  const w = world();
  w.onChange = async () => {
    throw new Error('Ongeldige of beschadigde Vesmar-kluis.');
  };
  let run = w.router.run();
  await w.answer({ ...SYNCED, envelope: { data: 'kapot' } });
  assert.equal((await run).detail, 'Ongeldige of beschadigde Vesmar-kluis.');

  w.onChange = async () => {
    w.session = null;
  };
  const before = w.shown.length;
  run = w.router.run();
  await w.answer({ ...SYNCED, envelope: { data: 'vreemd' } });
  await run;
  assert.equal(w.shown.length, before, 'the lock has the last word');
});

test('without an own vault a run only says so and sends nothing', async () => {
  for (const [name, session] of [['locked', null], ['demonstration vault', { demo: true, entries: [] }]]) {
    const w = world({ session });
    const result = await w.router.run({ interactive: true });
    assert.equal(result.kind, 'local', name);
    assert.equal(result.label, 'Ontgrendel om je map bij te werken', name);
    assert.deepEqual(w.calls, [], name);
    assert.equal(w.router.running, false, name);
  }
});

test('a choice goes out as it is, and a choice during a run is refused', async () => {
  const w = world();
  const run = w.router.run();
  await assert.rejects(w.router.resolve('local'), { message: 'Wacht tot het bijwerken klaar is.' });
  await w.answer({ ...CONFLICT });
  await run;
  assert.equal(w.calls.length, 1, 'the refused choice is not remembered');
  for (const choice of ['local', CONFLICT.versions[0].id]) {
    w.pull = false;
    const resolved = w.router.resolve(choice);
    assert.equal(w.router.state.kind, 'syncing', 'a choice shows its progress');
    assert.deepEqual(w.calls.at(-1).args, { sessionId: 'sessie-1', canPull: false, choice });
    await w.answer({ ...SYNCED });
    assert.equal((await resolved).kind, 'synced');
  }
});

test('without a folder every run and choice is the no-folder status', async () => {
  for (const drive of [null, { configured: false }, { configured: false, paused: true, label: 'Synchronisatie gepauzeerd' }]) {
    const w = world({ drive });
    assert.equal(w.router.folder, false);
    assert.equal(w.router.state, w.legacy.state);
    await w.router.run({ interactive: true });
    await w.router.resolve('local');
    assert.deepEqual(w.legacyRuns, ['run', 'run']);
    assert.deepEqual(w.calls, []);
    w.legacy.running = true;
    assert.equal(w.router.running, true, 'a no-folder run counts as running');
  }
});

// A hold as a save takes it: `release` is null until the hold has been granted.
function holder(router) {
  const taken = { release: null };
  taken.granted = router.hold().then((release) => {
    taken.release = release;
    return release;
  });
  return taken;
}

test('a hold is granted only once the run in flight and its take-over have ended', async () => {
  const w = world();
  const order = [];
  w.onChange = async (envelope) => {
    await settle();
    order.push(`took over ${envelope.data}`);
  };
  const run = w.router.run();
  const save = holder(w.router);
  w.router.run();
  await settle();
  assert.equal(save.release, null, 'no hold while a run is on its way');
  save.granted.then(() => order.push('hold'));
  await w.answer({ ...SYNCED, envelope: { data: 'van-elders' } });
  await run;
  await save.granted;
  assert.deepEqual(order, ['took over van-elders', 'hold']);
  assert.equal(w.calls.length, 1, 'the run remembered during the first waits for the save');
  save.release();
  await settle();
  assert.equal(w.calls.length, 2, 'and starts once the save lets go');
  await w.answer({ ...SYNCED });
  assert.equal(w.calls.length, 2);
});

test('while a save holds the router, runs are remembered once and a choice is refused', async () => {
  const w = world();
  const save = holder(w.router);
  await save.granted;
  w.router.run();
  w.router.queue({ interactive: true });
  w.router.run({ interactive: true });
  await assert.rejects(w.router.resolve('local'), { message: 'Wacht tot het bijwerken klaar is.' });
  await settle();
  assert.deepEqual(w.calls, [], 'nothing goes out while held');
  assert.equal(w.router.state.kind, 'local', 'and no progress is shown for a run that has not started');
  save.release();
  await settle();
  assert.deepEqual(w.calls.map((call) => call.args.choice), [null], 'one run, without the refused choice');
  await w.answer({ ...SYNCED });
  assert.equal(w.calls.length, 1);
  const next = w.router.resolve('local');
  assert.equal(w.calls.at(-1).args.choice, 'local', 'once let go a choice goes out again');
  await w.answer({ ...SYNCED });
  await next;
});

test('a hold lets go once however often it is released, and the last of several holds starts the run', async () => {
  const w = world();
  const first = holder(w.router);
  const second = holder(w.router);
  await Promise.all([first.granted, second.granted]);
  w.router.run();
  first.release();
  first.release();
  await settle();
  assert.deepEqual(w.calls, [], 'a second release of one hold does not let go of the other');
  second.release();
  await settle();
  assert.equal(w.calls.length, 1);
  second.release();
  await w.answer({ ...SYNCED });
  assert.equal(w.calls.length, 1, 'a late release starts nothing more');

  // A hold during which nothing asked for a run starts none when it ends.
  const quiet = holder(w.router);
  (await quiet.granted)();
  await settle();
  assert.equal(w.calls.length, 1);
});

test('a run that a save queues for itself covers the run asked for during the save', async () => {
  const w = world();
  const primed = w.router.run();
  await w.answer({ ...SYNCED });
  await primed;
  const save = holder(w.router);
  await save.granted;
  w.router.run();
  w.router.queue({ interactive: true });
  save.release();
  await settle();
  assert.equal(w.calls.length, 2);
  assert.equal(w.router.state.kind, 'syncing', "the save's own run goes, showing its progress");
  await w.answer({ ...SYNCED });
  assert.equal(w.calls.length, 2, 'and nothing after it');
});

test('without a folder a hold is granted at once and holds nothing back', async () => {
  const w = world({ drive: { configured: false } });
  w.legacy.running = true;
  const release = await w.router.hold();
  await w.router.run();
  await w.router.resolve('local');
  assert.deepEqual(w.legacyRuns, ['run', 'run']);
  release();
  assert.deepEqual(w.legacyRuns, ['run', 'run']);
  assert.deepEqual(w.calls, []);
});

test('status sets the folder status, shows it and answers it', () => {
  const w = world();
  const value = { kind: 'offline', label: 'Map niet beschikbaar', detail: 'De mapinstelling kon niet worden gelezen.', versions: [] };
  assert.equal(w.router.status(value), value);
  assert.equal(w.router.state, value);
  assert.deepEqual(w.shown, ['offline']);
});

test('a run may pull only for an own vault, when nothing is busy and no other dialog is open', () => {
  const cases = [
    // ownVault, busy, dialogOpen, folderScreen, may pull
    [true, false, false, false, true],
    [true, false, true, true, true],
    [true, false, true, false, false],
    [true, true, false, false, false],
    [true, true, true, true, false],
    [false, false, false, false, false],
    [false, false, true, true, false],
  ];
  for (const [ownVault, busy, dialogOpen, folderScreen, expected] of cases) {
    assert.equal(pullRule({ ownVault, busy, dialogOpen, folderScreen }), expected, JSON.stringify({ ownVault, busy, dialogOpen, folderScreen }));
  }
});
