// @ts-check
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
  drive: null,
  fileTools: null,
};

// ---------------------------------------------------------------------------------------------
// The busy state, the epoch and the session's transitions: the fields that say which vault is open
// and whether a flow is on its way are written here alone, so that no flow can forget to clear them.

const WAIT_FOR_SYNC = 'Wacht even tot het bijwerken klaar is.';

// The exclusive run that set `busy`. A lock clears `busy` while a run may still be waiting; the run
// that ends afterwards must not clear the `busy` of whatever started in the new epoch.
let busyOwner = null;

/**
 * What a flow asks after each of its waits: whether what it learned still belongs to the page (no lock
 * since, and, given a session, that vault object still the open one).
 * @typedef {{ epoch: number, current: () => boolean, moved: () => boolean }} EpochGuard
 */

/**
 * @param {object | null} [session]
 * @returns {EpochGuard}
 */
export function epochGuard(session) {
  const epoch = state.epoch;
  const current = () => state.epoch === epoch && (session === undefined || state.session === session);
  return { epoch, current, moved: () => !current() };
}

/**
 * An exclusive run's guard; `idle()`, which lets `busy` go before the run's last steps (an unlock that
 * opens the workspace, which must find the page idle); and `keep()`, which sets `busy` again after the
 * run's own lock and keeps it past the run's end (the page loads anew, and nothing may start before).
 * @typedef {EpochGuard & { idle: () => void, keep: () => void }} ExclusiveRun
 */

/**
 * How an exclusive run meets the folder router: 'refuse' while a sync runs; 'hold' waits for the run
 * in flight and holds the router off until the end (a save, which reads the record and writes it
 * back whole); 'ignore' for the flows that no sync run can meet (nothing open to sync yet). A holding
 * run is busy while it waits, so nothing else starts meanwhile; the router's run never waits for
 * `busy`, so the two never wait for each other.
 * @typedef {'refuse' | 'hold' | 'ignore'} SyncRule
 */

/**
 * Runs `work` as the page's one flow on its way: refused (the result of `refused`) while another is
 * busy or, unless told otherwise, while a sync runs; `busy` is set for its whole course and cleared
 * at its end however it ends, unless a lock ended it first. The run's guard watches the epoch, and
 * `session` too when given.
 * @template T
 * @param {(run: ExclusiveRun) => T | Promise<T>} work
 * @param {{ sync?: SyncRule, session?: object, refused?: () => any }} [options]
 * @returns {Promise<T>}
 */
export async function runExclusive(work, { sync = 'refuse', session = undefined, refused = () => undefined } = {}) {
  if (state.busy || (sync === 'refuse' && features.sync?.running)) return refused();
  const owner = {};
  busyOwner = owner;
  state.busy = true;
  const idle = () => {
    if (busyOwner !== owner) return;
    busyOwner = null;
    state.busy = false;
  };
  let kept = false;
  const keep = () => {
    busyOwner = owner;
    state.busy = true;
    kept = true;
  };
  const run = { ...epochGuard(session), idle, keep };
  let release = null;
  try {
    if (sync === 'hold') release = (await features.sync?.hold()) ?? null;
    return await work(run);
  } finally {
    if (!kept) idle();
    release?.();
  }
}

// The refusal of the flows that say why they did not start.
export function refuseWhileBusy() {
  throw new Error(WAIT_FOR_SYNC);
}

// A new epoch: every flow on its way drops what it learns from here on.
export function moveEpoch() {
  state.epoch += 1;
}

// Every road that opens a vault starts the workspace from the same view.
export function openSession(session) {
  state.session = session;
  state.filter = 'all';
  state.typeFilter = 'all';
  state.query = '';
  state.selected = null;
  state.mobileView = 'categories';
  state.expandedTypes.clear();
  state.lastActivity = Date.now();
}

// A vault is being taken over (a backup, a folder's version) but not open yet: the dialog's closing
// ends it, and a lock drops it.
export function beginAdopting() {
  state.adopting = true;
}

// The session unlocked for the take-over, which a version the folder brings opens while the guard of
// the flow that unlocked it still holds.
/** @param {object} session @param {EpochGuard} guard */
export function holdRemoteSession(session, guard) {
  state.remoteSession = { session, guard };
}

// The taken-over vault is the stored one now, or the take-over stopped: nothing is being adopted.
export function endAdopting() {
  state.remoteSession = null;
  state.adopting = false;
}

// The taken-over vault is the open one from here on, before the workspace is drawn on it.
export function adoptSession(session) {
  endAdopting();
  state.session = session;
}

// A take-over that the dialog's closing stops ends as a lock does for the session it held.
export function dropAdoption() {
  moveEpoch();
  state.session = null;
  endAdopting();
}

// A native dialog is open: the window's losing focus to it neither covers nor locks the vault.
export function markSystemDialog(open) {
  state.systemDialog = open;
}

// What a lock leaves: no vault open, nothing busy or adopted, the entry screen's first step.
export function lockedState() {
  busyOwner = null;
  Object.assign(state, {
    setupStep: 'welcome',
    unlockPassword: false,
    epoch: state.epoch + 1,
    busy: false,
    session: null,
    remoteSession: null,
    selected: null,
    adopting: false,
    query: '',
  });
  state.expandedTypes.clear();
  state.revealed.clear();
}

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

// An open dialog lies in the browser's top layer, above anything a z-index can lift. The toast is a
// manual popover, so it joins that layer, and it is shown anew each time so that it stands above a
// dialog opened after it.
function raiseToast(element) {
  if (!element.popover) return;
  if (element.matches(':popover-open')) element.hidePopover();
  element.showPopover();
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
  raiseToast(element);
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
