// The one road from the page to the native side. A failure comes back as the native text in the
// interface language.
import { translateNativeMessage } from './native-messages.mjs';

export const isNative = typeof window !== 'undefined' && Boolean(window.__VESMAR_INTERNALS__);

function failureText(error) {
  return error instanceof Error ? error.message : String(error);
}

export async function invoke(command, args) {
  try {
    return await window.__VESMAR_BRIDGE__.invoke(command, args ?? {});
  } catch (error) {
    throw new Error(translateNativeMessage(failureText(error)));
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
