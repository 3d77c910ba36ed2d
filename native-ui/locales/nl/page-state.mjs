// The page's one state object and what every part of the application reads from it: the open
// vault's views, the editor that is open, the toast, and the helpers every screen uses.
import { isNative } from './native.mjs';
import { currentLanguage } from './interface-language.mjs';
import { APP_INFO } from './app-info.mjs';
import { liveItems, trashedItems } from './trash.mjs';

const TOAST_MS = 4500;
const TOAST_ACTION_MS = 8000;
const NARROW = '(max-width:700px)';

export const state = {
  setupStep: 'welcome',
  unlockPassword: false,
  appInfo: { ...APP_INFO, version: null },
  stored: null,
  session: null,
  ready: false,
  storageError: '',
  device: null,
  drive: null,
  systemDialog: false,
  biometric: null,
  icons: null,
  remoteSession: null,
  adopting: false,
  mobileView: 'categories',
  listScroll: null,
  epoch: 0,
  busy: false,
  filter: 'all',
  typeFilter: 'all',
  query: '',
  selected: null,
  lastActivity: Date.now(),
  expandedTypes: new Set(),
  revealed: new Set(),
};

// Features of later screens plug in here; each is created once and kept for the page's life.
export const features = {
  transitions: null,
  swipe: null,
  serviceIcons: null,
  credentialFlow: null,
  sync: null,
  fileTools: null,
};

// The editor on screen, if any; whoever opens or forgets it says so here.
export let activeEditor = null;
export function setActiveEditor(editor) {
  activeEditor = editor;
}

let toastTimer = null;
let revealTimer = null;

export const $ = (selector) => document.querySelector(selector);
export const setText = (selector, text) => {
  const element = $(selector);
  if (element) element.textContent = String(text);
};

// Revealed values hide again on their own; one timer serves the whole page.
export function stopReveal() {
  clearTimeout(revealTimer);
  revealTimer = null;
}

export function hideRevealedAfter(ms, hide) {
  revealTimer = setTimeout(() => {
    revealTimer = null;
    hide();
  }, ms);
}

// ---------------------------------------------------------------------------------------------
// Helpers every screen uses

export function date(value) {
  const locale = currentLanguage() === 'nl' ? 'nl-NL' : 'en-US';
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(value));
}

export const brand = () =>
  '<img class="brand-safe" src="./favicon.svg" alt=""><span>Vesmar<small>PERSOONLIJK ARCHIEF</small></span>';

export function clearToast() {
  clearTimeout(toastTimer);
  toastTimer = null;
  const element = $('#toast');
  if (!element) return;
  element.replaceChildren();
  element.classList.remove('visible', 'actionable');
}

export function toast(text, action = null) {
  const element = $('#toast');
  if (!element) return;
  if (!action && element.classList.contains('visible') && !element.classList.contains('actionable') && element.textContent === text) {
    clearTimeout(toastTimer);
    toastTimer = setTimeout(clearToast, TOAST_MS);
    return;
  }
  clearToast();
  element.textContent = text;
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-action';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      clearToast();
      action.run();
    });
    element.append(' ', button);
    element.classList.add('actionable');
  }
  element.classList.add('visible');
  toastTimer = setTimeout(clearToast, action ? TOAST_ACTION_MS : TOAST_MS);
}

// ---------------------------------------------------------------------------------------------
// Views of the open vault

export const allEntries = () => state.session?.entries ?? [];
export const entries = () => liveItems(allEntries());
export const binned = () => trashedItems(allEntries());
export const ownVault = () => Boolean(state.session && !state.session.demo);
export const binReady = () => Boolean(state.session && (state.session.demo || state.session.envelope?.version >= 5));
export function recoveryState() {
  if (!ownVault()) return 'none';
  const { envelope } = state.session;
  return envelope.version >= 5 && envelope.recovery ? 'on' : 'off';
}
export const safetyInfo = () => ({ bin: binReady(), binCount: binned().length, recovery: recoveryState() });

export const desktop = () => isNative && ['windows', 'macos'].includes(state.device?.platform);
export const visible = () => document.visibilityState === 'visible';
export const isNarrow = () => window.matchMedia(NARROW).matches;
