// The one road from the page to the native side. A failure comes back as the native text in the
// interface language.
import { translateNativeMessage } from './native-messages.mjs';
import { REWRITES_RECORD } from './record-writers.mjs';

export const isNative = typeof window !== 'undefined' && Boolean(window.__VESMAR_INTERNALS__);

function failureText(error) {
  return error instanceof Error ? error.message : String(error);
}

// The commands by which the host itself rewrites vault.json, and with it the record's `meta`, as the
// command table marks them: a folder run, choosing or leaving the folder, a restore and a committed
// credential change. (`write_record` writes what the page hands it, and keeps the host's own keys.)
const rewritesRecord = new Set(REWRITES_RECORD);
let rewrites = 0;
let rewriting = 0;

// A folder run writes the record only when it syncs: one that waits for the user, stops at a conflict
// or fails has written nothing, and the folder poll every few seconds must not make the next save read
// the whole record again.
const wroteNothing = (command, reply, failed) =>
  command === 'drive_sync' && (failed || reply?.kind === 'pending' || reply?.kind === 'conflict');

// Stays the same exactly while none of those commands has written, and is -1 while one runs: a copy of
// the record read between two equal marks is still the stored one as far as the host's writers go.
export const recordMark = () => (rewriting > 0 ? -1 : rewrites);

export async function invoke(command, args) {
  const rewrite = rewritesRecord.has(command);
  let wrote = rewrite;
  if (rewrite) rewriting += 1;
  try {
    const reply = await window.__VESMAR_BRIDGE__.invoke(command, args ?? {});
    if (wroteNothing(command, reply, false)) wrote = false;
    return reply;
  } catch (error) {
    if (wroteNothing(command, null, true)) wrote = false;
    throw new Error(translateNativeMessage(failureText(error)));
  } finally {
    if (rewrite) {
      rewriting -= 1;
      if (wrote) rewrites += 1;
    }
  }
}

// The former online sync channel. Its command always fails here, so this always throws.
export async function api(path, method = 'GET', body = null) {
  const reply = await invoke('cloud_request', { path, method, body: body ?? null });
  if (reply && typeof reply.status === 'number' && reply.status >= 400) {
    const text = reply.body?.error;
    const error = new Error(text ? translateNativeMessage(String(text)) : 'Synchronisatie mislukt.');
    error.status = reply.status;
    throw error;
  }
  return reply?.body;
}
