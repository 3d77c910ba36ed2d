// The no-folder sync status: what each record gives, which commands a run sends, how a failure shows,
// and that runs never overlap.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';
import { VaultSync } from '../../native-ui/locales/nl/sync.mjs';

const { SyncRouter } = await import('../../native-ui/locales/nl/drive-sync.mjs');

const SWITCHED_OFF = 'Deze versie gebruikt een Vesmar-map voor synchronisatie. De vroegere online koppeling is uitgeschakeld.';

function world(read) {
  const sent = [];
  const shown = [];
  const sync = new VaultSync({
    storage: async () => {
      sent.push('read_record');
      return read();
    },
    transport: async () => {
      sent.push('cloud_request');
      throw new Error(SWITCHED_OFF);
    },
    onStatus: (status) => shown.push({ ...status }),
  });
  return { sync, sent, shown };
}

const status = (kind, label, detail = '') => ({ kind, label, detail });
const LOCAL = status('local', 'Alleen dit apparaat');
const PAUSED = status('local', 'Synchronisatie gepauzeerd');
const CHECKING = status('syncing', 'Even bijwerken…');

test('each record gives its status and sends only what it needs', async () => {
  const cases = [
    ['a record of this edition', { meta: {} }, ['read_record'], [LOCAL]],
    ['no record at all', null, ['read_record'], [LOCAL]],
    ['enabled as a text', { meta: { enabled: 'true' } }, ['read_record'], [LOCAL]],
    ['enabled false', { meta: { enabled: false, drivePaused: false } }, ['read_record'], [LOCAL]],
    ['paused', { meta: { drivePaused: true } }, ['read_record'], [PAUSED]],
    ['paused and once online', { meta: { drivePaused: true, enabled: true } }, ['read_record'], [PAUSED]],
    [
      'left by the former online sync',
      { meta: { enabled: true } },
      ['read_record', 'cloud_request'],
      [CHECKING, status('offline', 'Niet bijgewerkt — lokale kopie bewaard', SWITCHED_OFF)],
    ],
  ];
  for (const [name, record, commands, statuses] of cases) {
    const { sync, sent, shown } = world(() => record);
    const result = await sync.run();
    assert.deepEqual(sent, commands, name);
    assert.deepEqual(shown, statuses, name);
    assert.deepEqual(result, statuses.at(-1), name);
    assert.deepEqual(sync.state, statuses.at(-1), name);
    assert.equal(sync.running, false, name);
  }
});

test('a record that cannot be read shows the read\'s message, and the next run recovers', async () => {
  let failing = true;
  const { sync, sent } = world(() => {
    if (failing) throw new Error('Je kluisbestand is beschadigd.');
    return { meta: {} };
  });
  assert.deepEqual(await sync.run(), status('offline', 'Niet bijgewerkt — lokale kopie bewaard', 'Je kluisbestand is beschadigd.'));
  failing = false;
  assert.deepEqual(await sync.run(), LOCAL);
  assert.deepEqual(sent, ['read_record', 'read_record']);
});

test('runs asked for during a run are remembered once and follow it', async () => {
  let release;
  let reads = 0;
  const { sync, sent } = world(async () => {
    reads += 1;
    if (reads === 1) await new Promise((resolve) => { release = resolve; });
    return { meta: { drivePaused: true } };
  });
  assert.deepEqual(sync.state, LOCAL);
  const first = sync.run();
  assert.equal(sync.running, true);
  for (let i = 0; i < 3; i += 1) assert.deepEqual(await sync.run(), LOCAL, 'an overlapping run answers the current status');
  release();
  assert.deepEqual(await first, PAUSED);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(sent, ['read_record', 'read_record']);
  assert.equal(sync.running, false);
});

test('status sets, shows and answers a status; the router without a folder reads through', async () => {
  const { sync, shown } = world(() => ({ meta: {} }));
  const router = new SyncRouter({ legacy: sync, connection: () => ({ configured: false }), session: () => null, invoke: null });
  assert.deepEqual(sync.status('local', 'Synchronisatie gepauzeerd'), PAUSED);
  assert.deepEqual(shown, [PAUSED]);
  assert.deepEqual(router.state, PAUSED);
  router.queue({ interactive: true });
  assert.equal(router.running, false, 'a queued run waits for the save that queued it');
  await Promise.resolve();
  assert.equal(router.running, true, 'and starts in the next microtask');
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(router.state, LOCAL);
});
