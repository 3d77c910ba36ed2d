// The one road from the page to the native side. A failure comes back as the native text in the
// interface language.
import { translateNativeMessage } from './native-messages.mjs';

export const isNative = typeof window !== 'undefined' && Boolean(window.__VESMAR_INTERNALS__);

function failureText(error) {
  return error instanceof Error ? error.message : String(error);
}

// The commands by which the host itself rewrites vault.json, and with it the record's `meta`: a folder
// run, choosing or leaving the folder, a restore and a committed credential change. (`write_record`
// writes what the page hands it, and keeps the host's own keys.)
const REWRITES_RECORD = new Set(['drive_sync', 'choose_drive_folder', 'disconnect_drive_folder', 'restore_backup', 'commit_credentials']);
let rewrites = 0;
let rewriting = 0;

// Stays the same exactly while none of those commands has started or ended, and is -1 while one runs: a
// copy of the record read between two equal marks is still the stored one as far as the host's writers go.
export const recordMark = () => (rewriting > 0 ? -1 : rewrites);

export async function invoke(command, args) {
  const rewrite = REWRITES_RECORD.has(command);
  if (rewrite) {
    rewrites += 1;
    rewriting += 1;
  }
  try {
    return await window.__VESMAR_BRIDGE__.invoke(command, args ?? {});
  } catch (error) {
    throw new Error(translateNativeMessage(failureText(error)));
  } finally {
    if (rewrite) {
      rewriting -= 1;
      rewrites += 1;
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
