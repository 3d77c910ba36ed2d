// Settles the interface language before any screen exists, then loads the application in that
// language. The native file is the authority; local storage only carries the last choice for the case
// that the native side cannot answer.
import { LANGUAGE_KEY, localStorageOrNull, normalizeLanguage, readLanguage } from './interface-language.mjs';

const TEXTS = {
  nl: {
    title: 'Vesmar — jouw veilige plek',
    loading: 'De deur naar Vesmar gaat open…',
    coverLabel: 'Kluis afgeschermd',
    coverPicture: 'Gesloten kluis',
    coverHeading: 'Even afgeschermd.',
    coverLine: 'Je kluis blijft uit het zicht.',
  },
  en: {
    title: 'Vesmar — your personal vault',
    loading: 'Opening the door to Vesmar…',
    coverLabel: 'Vault hidden',
    coverPicture: 'Closed vault',
    coverHeading: 'Safely covered.',
    coverLine: 'Your vault stays out of sight.',
  },
};

async function chooseLanguage() {
  const storage = localStorageOrNull();
  let language = readLanguage(storage);
  const bridge = window.__VESMAR_BRIDGE__;
  if (window.__VESMAR_INTERNALS__ && bridge) {
    try {
      const info = await bridge.invoke('app_info', {});
      language = normalizeLanguage(info?.interfaceLanguage);
      try {
        storage.setItem(LANGUAGE_KEY, language);
      } catch {
        // The native file stays the authority; the copy is only a fall-back.
      }
    } catch {
      // Without an answer the stored choice stands.
    }
  }
  return language;
}

function setText(selector, text) {
  const element = document.querySelector(selector);
  if (element) element.textContent = text;
}

function setAttribute(selector, name, value) {
  const element = document.querySelector(selector);
  if (element) element.setAttribute(name, value);
}

function applyDocumentTexts(language) {
  const texts = TEXTS[language];
  document.documentElement.lang = language;
  document.title = texts.title;
  setText('#app main.loading', texts.loading);
  setAttribute('#desktop-privacy-cover', 'aria-label', texts.coverLabel);
  setAttribute('#desktop-privacy-cover img', 'alt', texts.coverPicture);
  setText('#desktop-privacy-cover h1', texts.coverHeading);
  setText('#desktop-privacy-cover p', texts.coverLine);
}

const language = await chooseLanguage();
applyDocumentTexts(language);
try {
  await import(`./locales/${language}/app.mjs`);
} catch {
  // The loading line stays; there is nothing better to show without the application.
}
