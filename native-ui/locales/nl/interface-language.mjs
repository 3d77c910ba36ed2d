// The interface language: "nl" or "en", where every value other than exactly "nl" counts as "en".
export const LANGUAGE_KEY = 'vesmar.interface-language.v1';

export function normalizeLanguage(value) {
  return value === 'nl' ? 'nl' : 'en';
}

export function readLanguage(storage) {
  try {
    return normalizeLanguage(storage.getItem(LANGUAGE_KEY));
  } catch {
    return 'en';
  }
}

// The page's storage, or null where the web view refuses it.
export function localStorageOrNull() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function currentLanguage() {
  return document.documentElement.lang === 'nl' ? 'nl' : 'en';
}

// A change of language locks the vault, stores the choice natively and locally, and reloads the page
// in the other set of modules; nothing switches modules while a page runs.
export async function saveLanguage(code, { storage, native, lock, reload }) {
  if (code !== 'en' && code !== 'nl') {
    throw new Error('Unsupported language.');
  }
  await lock();
  await native(code);
  try {
    storage.setItem(LANGUAGE_KEY, code);
  } catch {
    // The native file already holds the choice, and the next start reads it from there.
  }
  reload();
}
