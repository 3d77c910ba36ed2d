// The vault and record commands as the page sends them, through a recording bridge.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import './page-modules.mjs';

const sent = [];
let replies = {};
globalThis.window = {
  __VESMAR_INTERNALS__: {},
  __VESMAR_BRIDGE__: {
    async invoke(command, args) {
      sent.push([command, structuredClone(args)]);
      const reply = replies[command];
      if (reply instanceof Error) throw reply.message;
      return typeof reply === 'function' ? reply(args) : reply;
    },
  },
};

const { readRecord, writeEnvelope } = await import('../../native-ui/locales/nl/storage.mjs');
const { invoke } = await import('../../native-ui/locales/nl/native.mjs');
const { unlockVault, encryptEntries, openVaultUpdate, validateEnvelope } = await import('../../native-ui/locales/nl/vault.mjs');

const b64 = (length) => Buffer.alloc(length, 5).toString('base64');
const envelope = {
  format: 'orvel-vault',
  version: 6,
  kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 600000, salt: b64(32) },
  cipher: { name: 'AES-GCM', iv: b64(12) },
  data: b64(64),
  passwordWrap: { salt: b64(32), iv: b64(12), data: b64(48) },
};
const item = {
  id: '6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f', title: 'Mail', username: '', password: '', url: '', notes: '',
  createdAt: '2024-01-02T03:04:05Z', updatedAt: '2024-01-02T03:04:05Z', favorite: false,
};

beforeEach(() => {
  sent.length = 0;
  replies = {};
});

// The host keeps the stored reserve copies and folder state and compares `expectedData` itself, so a
// write reads nothing first: it hands back the `meta` of the record the page read last, unless one of the
// host's own writers of the record may have changed it since.
test('writing an envelope reads the record first only when its meta may have changed since the last read', async () => {
  const meta = { enabled: false, drivePaused: true, credentialRotation: true, later: { a: [1, 2] } };
  const archives = [{ createdAt: '2024-01-01T00:00:00Z', envelope, reason: 'backup-restore' }];
  const rewritten = { enabled: false, drive: { heads: [] } };
  const write = (sentMeta) => ['write_record', { record: { envelope, meta: sentMeta, archives: [] }, expectedData: 'previous-data' }];
  const read = ['read_record', {}];
  const steps = [
    // [what happens before the write, what the record holds, the commands the write sends]
    ['a read', { envelope: null, meta, archives }, () => readRecord(), [write(meta)]],
    ['a read of a record whose meta is no object', { envelope, meta: null, archives: [] }, () => readRecord(), [write(null)]],
    ['a write after a write', { envelope, meta, archives }, async () => {
      await readRecord();
      await writeEnvelope(envelope, 'previous-data');
    }, [write(meta)]],
    ['a folder run that synced after the read', { envelope, meta: rewritten, archives }, async () => {
      replies.read_record = { envelope, meta, archives };
      await readRecord();
      replies.read_record = { envelope, meta: rewritten, archives };
      replies.drive_sync = { kind: 'synced', label: '', detail: '', versions: [] };
      await invoke('drive_sync', {});
    }, [read, write(rewritten)]],
    // A run that answers that it waits, that stops at a conflict or that fails has written nothing.
    ...[
      ['waiting for the user', { kind: 'pending', label: '', detail: '', versions: [] }],
      ['at a conflict', { kind: 'conflict', label: '', detail: 'x', versions: [{ id: 'a', createdAt: 1, device: 'd' }] }],
      ['that failed', new Error('Kies eerst je Vesmar-map.')],
    ].map(([how, answer]) => [`a folder run ${how} after the read`, { envelope, meta, archives }, async () => {
      await readRecord();
      replies.drive_sync = answer;
      await invoke('drive_sync', {}).catch(() => {});
    }, [write(meta)]]),
    ['a restore that failed after the read', { envelope, meta: rewritten, archives }, async () => {
      await readRecord();
      replies.restore_backup = new Error('Herstellen mislukt.');
      await invoke('restore_backup', {}).catch(() => {});
    }, [read, write(rewritten)]],
    ['a read while a credential change was under way', { envelope, meta: rewritten, archives }, async () => {
      let commit;
      replies.commit_credentials = () => new Promise((resolve) => { commit = resolve; });
      replies.read_record = { envelope, meta, archives };
      const committing = invoke('commit_credentials', {});
      await readRecord();
      replies.read_record = { envelope, meta: rewritten, archives };
      commit(null);
      await committing;
    }, [read, write(rewritten)]],
    ['a read after the folder run ended', { envelope, meta: rewritten, archives }, async () => {
      await invoke('drive_sync', {});
      await readRecord();
    }, [write(rewritten)]],
  ];
  for (const [name, stored, before, commands] of steps) {
    replies = { read_record: stored, write_record: null, drive_sync: null };
    await before();
    sent.length = 0;
    await writeEnvelope(envelope, 'previous-data');
    assert.deepEqual(sent, commands, name);
  }
});

// The commands that rewrite the record are the command table's, every one of them and no other.
test('a write after a command reads the record first exactly when the command table says the command rewrites it', async () => {
  const table = JSON.parse(await readFile(new URL('../../native-ui/config/commands.json', import.meta.url), 'utf8')).commands;
  assert.ok(table.some((row) => row.rewritesRecord) && table.some((row) => !row.rewritesRecord));
  for (const { name, rewritesRecord } of table) {
    replies = { read_record: { envelope, meta: {}, archives: [] }, write_record: null };
    await readRecord();
    await invoke(name, {});
    sent.length = 0;
    await writeEnvelope(envelope, 'previous-data');
    assert.equal(sent[0][0], rewritesRecord ? 'read_record' : 'write_record', name);
  }
});

test('the envelope of an unlock is the checked one sent when the host answers with it, and checked otherwise', async () => {
  const cases = [
    ['the same envelope, its members in the host\'s order', { ...envelope, kdf: { salt: envelope.kdf.salt, ...envelope.kdf } }, null],
    ['another envelope', { ...envelope, data: b64(80) }, null],
    ['a malformed one', { ...envelope, data: '' }, 'Deze kluis is onvolledig.'],
  ];
  for (const [name, answered, refusal] of cases) {
    replies = { unlock_vault: { entries: [item], envelope: answered, key: 'session-2' } };
    const opened = await unlockVault(envelope, 'pw');
    assert.equal(opened.key, 'session-2', name);
    if (refusal) {
      // Whatever the page keeps is checked when it is kept (by the unlock's caller).
      assert.throws(() => validateEnvelope(opened.envelope), { message: refusal }, name);
    } else {
      assert.deepEqual(opened.envelope, answered, name);
    }
  }
});

test('a failed check sends nothing', async () => {
  const { passwordWrap, ...withoutWrap } = envelope;
  await assert.rejects(unlockVault(withoutWrap, 'pw'), { message: 'Deze kluis mist de beveiligde wachtwoordsleutel.' });
  await assert.rejects(unlockVault(null, 'pw'), { message: 'Dit is geen ondersteunde Vesmar-back-up.' });
  await assert.rejects(encryptEntries('s', envelope.kdf, [item, item], envelope), { message: 'Ongeldig kluisitem.' });
  await assert.rejects(encryptEntries('s', envelope.kdf, [item], { ...envelope, data: '' }), { message: 'Deze kluis is onvolledig.' });
  await assert.rejects(openVaultUpdate({ key: 's' }, { ...envelope, version: 9 }), { message: 'Dit is geen ondersteunde Vesmar-back-up.' });
  assert.deepEqual(sent, []);
});

test('the host receives the checked list and envelope, never the page\'s extras', async () => {
  replies = { encrypt_entries: envelope, open_with_key: [item] };
  await encryptEntries('session-1', envelope.kdf, [{ ...item, draftNote: 'x' }], { ...envelope, stray: 1 });
  const [, args] = sent[0];
  assert.deepEqual(Object.keys(args), ['sessionId', 'kdf', 'entries', 'base']);
  assert.equal(Object.hasOwn(args.entries[0], 'draftNote'), false);
  assert.equal(Object.hasOwn(args.base, 'stray'), false);
  const update = await openVaultUpdate({ key: 'session-1' }, { ...envelope, stray: 2 });
  assert.deepEqual(sent[1], ['open_with_key', { sessionId: 'session-1', raw: envelope }]);
  assert.deepEqual(update, { envelope, entries: [item] });
});

test('a native failure reaches the caller as its text', async () => {
  replies = { unlock_vault: new Error('Openen mislukt. Controleer je hoofdwachtwoord of back-up.') };
  await assert.rejects(unlockVault(envelope, 'wrong'), { message: 'Openen mislukt. Controleer je hoofdwachtwoord of back-up.' });
});
