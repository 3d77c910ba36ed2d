// The editor's draft writer against a scripted native side: one call at a time, the newest snapshot
// only, strictly rising revisions, and a discard that comes last.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DraftWriter, recoveredOriginal } from '../../native-ui/locales/nl/editor-drafts.mjs';

const ID = '6f1c2a3e-8d4b-4c5a-9e6f-7a8b9c0d1e2f';
const snap = (title, chosen = true) => ({ draft: { title }, originalId: null, originalUpdatedAt: null, chosen });

// A native side whose answers the test releases one by one.
function nativeSide() {
  const calls = [];
  const waiting = [];
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      calls.push({ command, revision: args.revision, title: args.snapshot?.draft?.title, args });
      waiting.push({ resolve, reject });
    });
  const answer = async (error = null) => {
    const next = waiting.shift();
    if (error) next.reject(new Error(error));
    else next.resolve(null);
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { calls, invoke, answer, waiting };
}

function writer(side, options = {}) {
  const events = [];
  const made = new DraftWriter({
    id: ID,
    sessionId: 'session',
    invoke: side.invoke,
    onError: (error) => events.push(`error:${error.message}`),
    onSaved: () => events.push('saved'),
    ...options,
  });
  return { made, events };
}

const sent = (side) => side.calls.map(({ command, revision, title }) => `${command}:${revision}:${title}`);

test('the first snapshot begins the draft, later ones are saved with rising revisions', async () => {
  const side = nativeSide();
  const { made, events } = writer(side);
  made.update(snap('', false));
  assert.deepEqual(side.calls[0].args, { id: ID, sessionId: 'session', revision: 0, snapshot: snap('', false) });
  await side.answer();
  made.update(snap('B'));
  await side.answer();
  assert.deepEqual(sent(side), ['begin_draft:0:', 'save_draft:1:B']);
  assert.deepEqual(events, ['saved', 'saved']);
});

test('snapshots given while a call is on its way replace each other', async () => {
  const side = nativeSide();
  const { made, events } = writer(side);
  made.update(snap('a'));
  const given = snap('ab');
  made.update(given);
  given.draft.title = 'changed after it was given';
  made.update(snap('abc'));
  assert.equal(side.calls.length, 1, 'one call at a time');
  await side.answer();
  assert.deepEqual(events, [], 'no saved mark while a newer snapshot waits');
  await side.answer();
  assert.deepEqual(sent(side), ['begin_draft:0:a', 'save_draft:1:abc']);
  assert.deepEqual(events, ['saved']);
});

test('a failed begin is tried again as a begin; a failed save uses up its revision', async () => {
  const side = nativeSide();
  const { made, events } = writer(side);
  made.update(snap('a'));
  await side.answer('Het concept is te groot.');
  made.update(snap('b'));
  await side.answer();
  made.update(snap('c'));
  await side.answer('Je kluis is vergrendeld. Open hem opnieuw.');
  made.update(snap('d'));
  await side.answer();
  assert.deepEqual(sent(side), ['begin_draft:0:a', 'begin_draft:0:b', 'save_draft:1:c', 'save_draft:2:d']);
  assert.deepEqual(events, ['error:Het concept is te groot.', 'saved', 'error:Je kluis is vergrendeld. Open hem opnieuw.', 'saved']);
});

test('a failure with a newer snapshot waiting sends that snapshot next', async () => {
  const side = nativeSide();
  const { made } = writer(side);
  made.update(snap('a'));
  made.update(snap('b'));
  await side.answer('Opslaan is mislukt.');
  assert.deepEqual(sent(side), ['begin_draft:0:a', 'begin_draft:0:b']);
});

test('the checkpoint rises above the call on its way and carries the given snapshot', async () => {
  const side = nativeSide();
  const { made } = writer(side, { revision: 3, resumed: true });
  assert.equal(made.checkpoint(), null, 'nothing given yet');
  const given = snap('vier');
  made.update(given);
  given.draft.title = 'changed after it was given';
  assert.deepEqual(sent(side), ['save_draft:4:vier'], 'a resumed draft goes on with the stored revision');
  const form = snap('uit het formulier');
  const checkpoint = made.checkpoint(form);
  form.draft.title = 'later';
  assert.deepEqual(checkpoint, { id: ID, sessionId: 'session', revision: 5, snapshot: snap('uit het formulier') });
  assert.equal(made.checkpoint().snapshot.draft.title, 'vier', 'by default the last snapshot given, as it was given');
  assert.equal(side.calls[0].args.snapshot.draft.title, 'vier', 'the call on its way keeps it as given too');
});

test('a discard waits for the call on its way, drops what waits and comes last', async () => {
  const side = nativeSide();
  const { made, events } = writer(side);
  made.update(snap('a'));
  made.update(snap('waiting'));
  const discarded = made.discard();
  made.update(snap('after'));
  assert.deepEqual(sent(side), ['begin_draft:0:a']);
  await side.answer('late failure');
  assert.deepEqual(events, [], 'a closed writer calls back nothing');
  await side.answer();
  await discarded;
  assert.deepEqual(side.calls.map(({ command, args }) => [command, args]).slice(1), [['discard_draft', { id: ID }]]);
});

test('a suspended writer sends nothing more and its late answer is silent', async () => {
  const side = nativeSide();
  const { made, events } = writer(side);
  made.update(snap('a'));
  made.update(snap('b'));
  made.suspend();
  await side.answer();
  made.update(snap('c'));
  assert.deepEqual(sent(side), ['begin_draft:0:a']);
  assert.deepEqual(events, []);
  assert.equal(made.checkpoint(), null);
});

test('the original is the live item exactly as the editor found it', () => {
  const items = [
    { id: 'a', updatedAt: '2026-01-01T00:00:00Z' },
    { id: 'b', updatedAt: '2026-01-02T00:00:00Z' },
  ];
  const cases = [
    [{ originalId: 'a', originalUpdatedAt: '2026-01-01T00:00:00Z' }, items[0]],
    [{ originalId: 'a', originalUpdatedAt: '2026-01-01T00:00:00.000Z' }, null],
    [{ originalId: 'b', originalUpdatedAt: '2026-01-01T00:00:00Z' }, null],
    [{ originalId: 'c', originalUpdatedAt: '2026-01-01T00:00:00Z' }, null],
    [{ originalId: null, originalUpdatedAt: null }, null],
  ];
  for (const [snapshot, expected] of cases) assert.equal(recoveredOriginal(snapshot, items), expected, JSON.stringify(snapshot));
});
