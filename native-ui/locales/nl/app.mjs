// The spine of the page: the one state object, the screens, the one dialog and toast, the one
// click handler, the save road and every way the page locks.
import { invoke, isNative, api } from './native.mjs';
import { esc, errorText, safeUrl, domain } from './markup.mjs';
import { currentLanguage } from './interface-language.mjs';
import { APP_INFO } from './app-info.mjs';
import { validateEnvelope, createVault, unlockVault, encryptEntries, generatePassword } from './vault.mjs';
import { readRecord, readEnvelope, writeEnvelope } from './storage.mjs';
import { icon } from './icons.mjs';
import { typeIcon } from './antique-icons.mjs';
import { setupEntryMarkup } from './setup-entry.mjs';
import { phoneUnlockMarkup } from './phone-unlock.mjs';
import {
  workspaceMarkup, badgeMarkup, rowMarkup, groupedItemsMarkup, emptyListMarkup, fieldHtml, emptyDetailMarkup, detailMarkup,
} from './workspace.mjs';
import { getType, entryValue, entrySubtitle, detailFields, searchText } from './types.mjs';
import { showTypePicker } from './type-picker.mjs';
import { openItemEditor } from './item-editor.mjs';
import { DraftWriter, recoveredOriginal } from './editor-drafts.mjs';
import {
  RETENTION_DAYS, isTrashed, liveItems, trashedItems, moveToTrash, restoreFromTrash, removeForGood, emptyTrash,
  purgeExpired, daysLeft, daysLeftText,
} from './trash.mjs';
import { binBannerMarkup } from './safety-markup.mjs';
import { copyValue } from './clipboard.mjs';
import { ViewTransitions } from './view-transitions.mjs';
import { installElasticScroll } from './elastic-scroll.mjs';
import { SwipeActions } from './swipe-actions.mjs';
import { BiometricEntry } from './auth-flow.mjs';
import { settingsDialogs } from './settings.mjs';
import { demoEntries } from './demo-vault.mjs';
import { VaultSync, noFolderSync } from './sync.mjs';
import { fileTools } from './file-tools.mjs';
import { patchSyncStatus } from './sync-view.mjs';
import { credentialFlow } from './credential-flow.mjs';

const IDLE_LOCK_MS = 300000;
const IDLE_TEST_MS = 1000;
const TOUCH_EVERY_MS = 10000;
const AWAY_LOCK_MS = 60000;
const TOAST_MS = 4500;
const TOAST_ACTION_MS = 8000;
const SYNC_POLL_MS = 5000;
const RECOVERY_OFFER_MS = 800;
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

export let activeEditor = null;
let desktopCovered = false;
let toastTimer = null;
let revealTimer = null;
let desktopTimer = null;
let lastTouch = 0;
const biometricEntry = new BiometricEntry();

const $ = (selector) => document.querySelector(selector);

// The markup helpers live in a leaf module of their own; the application still offers them.
export { esc, errorText, safeUrl, domain };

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
const ownVault = () => Boolean(state.session && !state.session.demo);
export const binReady = () => Boolean(state.session && (state.session.demo || state.session.envelope?.version >= 5));
export function recoveryState() {
  if (!ownVault()) return 'none';
  const { envelope } = state.session;
  return envelope.version >= 5 && envelope.recovery ? 'on' : 'off';
}
export const safetyInfo = () => ({ bin: binReady(), binCount: binned().length, recovery: recoveryState() });

const desktop = () => isNative && ['windows', 'macos'].includes(state.device?.platform);
const visible = () => document.visibilityState === 'visible';

// ---------------------------------------------------------------------------------------------
// Screens

export function renderAuth(message = '') {
  features.transitions?.cancel();
  features.swipe?.reset();
  if (state.stored) renderPhoneUnlock(message);
  else renderSetup(message);
  const form = $('#auth-form');
  if (form) form.addEventListener('submit', (event) => handleAuth(event, state.stored ? 'unlock' : 'create'));
  window.scrollTo(0, 0);
  privacyReady(null);
}

function renderSetup(message) {
  $('#app').innerHTML = setupEntryMarkup({
    brand: brand(),
    step: state.setupStep,
    native: true,
    ios: false,
    version: state.appInfo.version,
    ready: state.ready,
    error: message || state.storageError,
  });
}

function renderPhoneUnlock(message) {
  $('#app').innerHTML = phoneUnlockMarkup({
    brand: brand(),
    password: state.unlockPassword,
    biometric: false,
    label: '',
    message,
    storageError: state.storageError,
    ready: state.ready && !state.busy,
    manual: true,
    foreground: true,
  });
}


// Every road that opens a vault starts the workspace from the same place.
function openWorkspace(session, { curtain = true } = {}) {
  state.session = session;
  state.filter = 'all';
  state.typeFilter = 'all';
  state.query = '';
  state.selected = null;
  state.mobileView = 'categories';
  state.expandedTypes.clear();
  state.lastActivity = Date.now();
  renderShell({ unlock: curtain });
}

// The demonstration vault lives in this page alone: no key, no session id, nothing stored.
export function openDemo() {
  if (state.session || state.busy) return;
  state.epoch += 1;
  openWorkspace({ demo: true, entries: demoEntries(new Date().toISOString(), () => crypto.randomUUID()) }, { curtain: false });
}

// ---------------------------------------------------------------------------------------------
// The one dialog

export function showModal(markup) {
  const modal = $('#modal');
  modal.innerHTML = markup;
  if (!modal.open) modal.showModal();
}

// What closing the dialog ends, apart from closing it; also run when it closes some other way.
function endModalContent() {
  features.credentialFlow?.cancel();
  discardEditor();
  if (state.adopting) {
    state.epoch += 1;
    state.session = null;
    state.remoteSession = null;
    state.adopting = false;
    invoke('lock_sessions', {}).catch(() => {});
    renderAuth();
  }
}

// The editor is forgotten before its draft goes, so that a late answer of its writer writes nowhere.
function discardEditor() {
  const editor = activeEditor;
  activeEditor = null;
  editor?.writer?.discard().catch(() => {});
}

function emptyModal(modal) {
  modal.replaceChildren();
  modal.classList.remove('type-picker-open', 'item-editor-open');
}

export function closeModal() {
  $('#print-sheet')?.remove();
  endModalContent();
  const modal = $('#modal');
  if (modal.open) modal.close();
  emptyModal(modal);
  if (ownVault() && !state.busy && features.sync?.state?.kind === 'pending') features.sync.run();
}

function installModal() {
  const modal = $('#modal');
  modal.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeModal();
  });
  modal.addEventListener('click', (event) => {
    if (event.target !== modal) return;
    const box = modal.getBoundingClientRect();
    const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) closeModal();
  });
  modal.addEventListener('close', () => {
    if (modal.open) return;
    endModalContent();
    emptyModal(modal);
  });
}

// ---------------------------------------------------------------------------------------------
// Native dialogs

export async function systemFile(command, args = {}) {
  if (state.busy || features.sync?.running) throw new Error('Wacht even tot het bijwerken klaar is.');
  state.busy = true;
  state.systemDialog = true;
  try {
    return await invoke(command, args);
  } finally {
    state.busy = false;
    state.systemDialog = false;
    privacyReady(null);
    if (desktopCovered) desktopFocus();
  }
}

// A backup's vault takes the place of the stored one: the host holds the backup's session from the
// unlock on, so every failure after it ends locked rather than showing a vault that is not stored.
export async function restoreBackup(envelope, password, expectedData) {
  if (state.busy || features.sync?.running) throw new Error('Wacht even tot het bijwerken klaar is.');
  const epoch = state.epoch;
  const moved = () => state.epoch !== epoch;
  state.busy = true;
  state.adopting = true;
  try {
    const raw = validateEnvelope(envelope);
    const opened = await unlockVault(raw, password);
    if (moved()) return;
    const session = { key: opened.key, envelope: raw, entries: opened.entries, demo: false };
    state.remoteSession = { session, epoch };
    await invoke('restore_backup', { sessionId: session.key, raw, expectedData });
    if (moved()) return;
    state.adopting = false;
    state.remoteSession = null;
    state.session = session;
    state.stored = raw;
    const drive = await invoke('drive_status', {});
    if (moved()) return;
    state.drive = drive;
    closeModal();
    openWorkspace(session, { curtain: false });
    toast('Back-up hersteld. Synchronisatie is gepauzeerd.');
    features.sync?.queue();
  } catch (error) {
    if (moved()) return;
    state.adopting = false;
    lock('');
    toast(errorText(error));
    throw error;
  } finally {
    state.busy = false;
  }
}

// Items read from a spreadsheet join the vault as new ones, after the items outside the bin.
export async function appendItems(items) {
  const live = entries();
  if (live.length + items.length > 2000) throw new Error('Je kluis kan maximaal 2.000 items bevatten.');
  if (!(await persist([...live, ...items]))) throw new Error('Importeren is onderbroken. Je bestaande items blijven bewaard.');
  renderShell({ keepPosition: true });
}

// ---------------------------------------------------------------------------------------------
// Creating, unlocking and saving

function submitLabel(text) {
  return `<span>${esc(text)}</span>${icon('arrow')}`;
}

function showAuthError(text) {
  const line = $('#auth-error');
  if (line) line.textContent = text;
}

export async function handleAuth(event, mode) {
  event.preventDefault();
  if (state.busy || state.storageError) return;
  const master = $('#master');
  const confirm = $('#confirm-master');
  if (mode === 'create' && master.value !== confirm.value) {
    showAuthError('De hoofdwachtwoorden komen nog niet overeen.');
    return;
  }
  const epoch = state.epoch;
  const submit = $('.auth-submit');
  state.busy = true;
  submit.disabled = true;
  submit.textContent = 'De kluis wordt geopend…';
  let created = null;
  try {
    let opened;
    if (mode === 'create') {
      created = await createVault(master.value);
      if (state.epoch !== epoch) return;
      await writeEnvelope(created.envelope, null);
      if (state.epoch !== epoch) return;
      opened = created;
      created = null;
    } else {
      const envelope = await readEnvelope();
      opened = await unlockVault(envelope, master.value);
      if (state.epoch !== epoch) return;
    }
    const envelope = validateEnvelope(opened.envelope);
    $('#auth-form').reset();
    state.stored = envelope;
    state.busy = false;
    openWorkspace({ key: opened.key, envelope, entries: opened.entries, demo: false });
    if (mode === 'create') offerRecoveryKey(state.session);
    restoreEditorDraft().catch(() => {});
  } catch (error) {
    // A vault made by the host but not stored is a live session that no page holds.
    if (created) invoke('lock_sessions', {}).catch(() => {});
    if (state.epoch === epoch) {
      showAuthError(errorText(error));
      master.value = '';
      master.focus();
    }
  } finally {
    state.busy = false;
    if (state.epoch === epoch && ownVault()) features.sync?.run();
    if (submit.isConnected) {
      submit.disabled = false;
      submit.innerHTML = submitLabel(mode === 'create' ? 'Mijn kluis maken' : 'Kluis openen');
    }
  }
}

export async function persistFull(list) {
  if (!state.session || state.busy) return false;
  const epoch = state.epoch;
  const session = state.session;
  const moved = () => state.epoch !== epoch || state.session !== session;
  state.busy = true;
  try {
    if (!session.demo) {
      const base = session.envelope;
      const envelope = validateEnvelope(await encryptEntries(session.key, base.kdf, list, base));
      if (moved()) return false;
      await writeEnvelope(envelope, base.data);
      if (moved()) return false;
      session.envelope = envelope;
      state.stored = envelope;
    }
    if (moved()) return false;
    session.entries = list;
    if (!session.demo) features.sync?.queue({ interactive: true });
    return true;
  } finally {
    if (state.epoch === epoch) state.busy = false;
  }
}

export const persist = (live) => persistFull([...live, ...binned()]);

// ---------------------------------------------------------------------------------------------
// Locking

export function lock(message = 'Je kluis is vergrendeld.') {
  features.transitions?.cancel();
  // The form as it is now goes with the lock; the editor is forgotten first, so the dialog's closing
  // below keeps the draft.
  let pendingDraft = null;
  if (activeEditor?.writer) {
    pendingDraft = activeEditor.writer.checkpoint(activeEditor.view?.snapshot()) ?? null;
    activeEditor.writer.suspend();
  }
  activeEditor = null;
  features.serviceIcons?.forget();
  invoke('lock_sessions', { pendingDraft }).catch(() => {});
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
  clearTimeout(revealTimer);
  revealTimer = null;
  clearTimeout(desktopTimer);
  desktopTimer = null;
  biometricEntry.reset();
  const file = $('#restore-file');
  if (file) file.value = '';
  closeModal();
  clearToast();
  renderAuth();
  if (message) toast(message);
  if (visible() && document.hasFocus()) coverDesktop(false);
}

export function coverDesktop(show) {
  const cover = $('#desktop-privacy-cover');
  desktopCovered = show;
  document.documentElement.classList.toggle('desktop-covered', show);
  for (const id of ['#app', '#modal']) {
    const element = $(id);
    if (element) element.inert = show;
  }
  if (!cover) return;
  if (show) {
    cover.hidden = false;
    cover.setAttribute('aria-hidden', 'false');
    if (!cover.open) cover.showModal();
    features.transitions?.cancel();
  } else {
    if (cover.open) cover.close();
    cover.hidden = true;
    cover.setAttribute('aria-hidden', 'true');
  }
}

export function desktopBlur(fromHost) {
  if (!state.session) return;
  if (!fromHost && state.systemDialog) return;
  if (!desktop()) return;
  coverDesktop(true);
  if (activeEditor?.view) activeEditor.writer?.update(activeEditor.view.snapshot());
  if (!desktopTimer) {
    desktopTimer = setTimeout(() => {
      desktopTimer = null;
      lock('Je kluis is na één minuut afwezigheid vergrendeld.');
    }, AWAY_LOCK_MS);
  }
}

// Without the desktop facts there is no cover to hide behind: leaving locks at once.
function leaveWithoutCover() {
  if (desktop() || state.systemDialog || !(state.session || state.adopting)) return;
  lock('');
}

export async function desktopFocus() {
  if (!desktop() || !visible() || state.systemDialog) return;
  if (ownVault()) {
    const epoch = state.epoch;
    const session = state.session;
    try {
      const answer = await invoke('desktop_resume', { sessionId: session.key });
      if (state.epoch !== epoch || state.session !== session) return;
      if (!answer?.unlocked) {
        lock('');
      } else {
        clearTimeout(desktopTimer);
        desktopTimer = null;
        state.lastActivity = Date.now();
        coverDesktop(false);
      }
    } catch {
      if (state.epoch !== epoch || state.session !== session) return;
      lock('Open je kluis opnieuw.');
    }
  } else {
    clearTimeout(desktopTimer);
    desktopTimer = null;
    coverDesktop(false);
  }
  if (!state.session) renderAuth();
}

export function privacyReady(curtain) {
  const epoch = state.epoch;
  const sessionId = ownVault() ? state.session.key : null;
  requestAnimationFrame(async () => {
    if (!visible() || state.epoch !== epoch) return;
    let shown = false;
    try {
      shown = (await invoke('privacy_ready', { sessionId, animate: Boolean(curtain) })) === true;
    } catch {
      if (sessionId && state.epoch === epoch) {
        lock('');
        return;
      }
    }
    if (curtain && state.epoch === epoch && visible()) features.transitions?.revealUnlock(curtain, { nativeCover: shown });
  });
}

// ---------------------------------------------------------------------------------------------
// Entry screen actions

function setupStep(step) {
  state.setupStep = step;
  renderAuth();
}

export async function openSetupDrive(chooseFolder = true) {
  if (state.busy || state.session) return;
  const epoch = state.epoch;
  if (chooseFolder || !state.drive?.configured) {
    const answer = await systemFile('choose_drive_folder', {});
    if (state.epoch !== epoch || answer?.cancelled) return;
    state.drive = answer;
  }
  if (state.epoch === epoch) features.sync?.openFolderVault?.();
}

export async function showPasswordUnlock() {
  if (!state.stored || state.session || state.adopting) return;
  state.epoch += 1;
  const epoch = state.epoch;
  state.busy = true;
  state.unlockPassword = true;
  try {
    await invoke('lock_sessions', {});
  } catch {
    if (state.epoch === epoch) {
      state.storageError = 'De ontgrendeling kon niet worden gestopt. Sluit Vesmar en open de app opnieuw.';
    }
  }
  if (state.epoch !== epoch) return;
  state.busy = false;
  renderAuth();
  $('#master')?.focus();
}

function toggleInput(button) {
  const input = document.getElementById(button.dataset.input);
  if (!input) return;
  const hidden = input.type === 'text';
  input.type = hidden ? 'password' : 'text';
  button.setAttribute('aria-label', hidden ? 'Waarde tonen' : 'Waarde verbergen');
}

const settings = settingsDialogs({ state, lock, showModal, closeModal, toast });

const actions = {
  'setup-existing': () => {
    if (state.stored || state.session || state.busy) return undefined;
    setupStep('open');
    return state.drive?.configured ? openSetupDrive(false) : undefined;
  },
  'setup-create': () => {
    if (state.stored || state.session || state.busy || state.storageError) return;
    setupStep('create');
    $('#master')?.focus();
  },
  'setup-back': () => {
    if (state.session || state.busy) return;
    setupStep('welcome');
  },
  'setup-drive': () => openSetupDrive(true),
  'show-password': () => showPasswordUnlock(),
  lock: () => lock(),
  'close-modal': () => closeModal(),
  'toggle-input': (button) => toggleInput(button),
  demo: () => openDemo(),
  'own-vault': () => (state.session?.demo ? lock('') : undefined),
  language: () => settings.showLanguage(),
  about: () => settings.showAbout(),
  'privacy-policy': () => settings.showPrivacy(),
  // The folder screen is not part of this page yet; only the demonstration vault answers.
  sync: () => (state.session?.demo ? toast('De voorbeeldkluis wordt niet gesynchroniseerd.') : undefined),
};

export const hasAction = (name) => Object.prototype.hasOwnProperty.call(actions, name);

// Later screens add their actions here.
export function registerActions(more) {
  Object.assign(actions, more);
}

// Later screens handle the list buttons here.
export const listButtons = { filter: null, typeFilter: null, item: null };

async function onClick(event) {
  const button = event.target instanceof Element ? event.target.closest('button') : null;
  if (!button || button.disabled) return;
  const { filter, typeFilter, item, action } = button.dataset;
  if (filter !== undefined || typeFilter !== undefined || item !== undefined) {
    if (!state.session) return;
    if (filter !== undefined) listButtons.filter?.(filter);
    else if (typeFilter !== undefined) listButtons.typeFilter?.(typeFilter);
    else listButtons.item?.(item);
    return;
  }
  const run = Object.prototype.hasOwnProperty.call(actions, action) ? actions[action] : null;
  if (!run) return;
  try {
    await run(button, event);
  } catch (error) {
    toast(errorText(error));
  }
}

function onKey(event) {
  if (!state.session) return;
  const modalOpen = $('#modal').open;
  if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === 'l') {
    event.preventDefault();
    lock();
  } else if (event.key === '/' && !modalOpen && !event.target.closest?.('input, textarea, select')) {
    event.preventDefault();
    $('#search')?.focus();
  } else if (event.key === 'Escape' && !modalOpen) {
    state.revealed.clear();
    clearTimeout(revealTimer);
    revealTimer = null;
    renderDetails();
  }
}

// =============================================================================================
// Workspace: the list, its search, groups and counts, the details of one item, and its pages

const WIDE = '(min-width:701px)';
const REVEAL_MS = 20000;
const BIN_PURGE_DELAY_MS = 2000;
const NOT_SAVED_YET = 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.';

const isWide = () => window.matchMedia(WIDE).matches;
const locale = () => (currentLanguage() === 'nl' ? 'nl-NL' : 'en-US');
const typeOf = (item) => item.type ?? 'login';
const setText = (selector, text) => {
  const element = $(selector);
  if (element) element.textContent = String(text);
};

export const viewItems = () => (state.filter === 'bin' ? binned() : entries());

export function current() {
  const bin = state.filter === 'bin';
  return allEntries().find((item) => item.id === state.selected && isTrashed(item) === bin) ?? null;
}

export const byTitle = (a, b) => String(a.title).localeCompare(String(b.title), currentLanguage() === 'nl' ? 'nl' : 'en');
export const daysText = (item) => daysLeftText(daysLeft(item));
const longDate = (value) => {
  try {
    return date(value);
  } catch {
    return '';
  }
};

// Website logos join the badges with the service-icon loader; until then every badge shows its type.
const badge = (item, large = false) => badgeMarkup(item, { large });

export function copy(value) {
  const session = state.session;
  return copyValue({
    value,
    session,
    native: isNative,
    invoke,
    clipboard: navigator.clipboard,
    notify: (text) => toast(text),
    isCurrent: () => state.session === session,
  });
}

function stopReveal() {
  clearTimeout(revealTimer);
  revealTimer = null;
}

export const listKey = () => `${state.filter}|${state.typeFilter}|${state.query}`;
export const savedListScroll = () => (state.listScroll?.key === listKey() ? state.listScroll.top : 0);
export function resetScroll(...selectors) {
  for (const selector of selectors) {
    const element = $(selector);
    if (element) element.scrollTop = 0;
  }
}

function listTitle() {
  if (state.query) return 'Zoeken';
  if (state.filter === 'bin') return 'Verwijderd';
  if (state.filter === 'favorites') return 'Favorieten';
  return state.typeFilter === 'all' ? 'Alle items' : getType(state.typeFilter).plural;
}

export function renderShell({ keepPosition = false, unlock = false } = {}) {
  const curtain = unlock ? (features.transitions?.prepareUnlock($('#app')) ?? null) : null;
  const windowTop = window.scrollY;
  let panes = null;
  let selection = null;
  if (keepPosition) {
    panes = { list: $('.item-list-pane')?.scrollTop ?? 0, detail: $('#item-detail')?.scrollTop ?? 0 };
    const field = $('#search');
    if (field && document.activeElement === field) selection = [field.selectionStart, field.selectionEnd];
  } else {
    state.listScroll = null;
  }
  clearToast();
  $('#app').innerHTML = workspaceMarkup({
    brand: brand(),
    entries: entries(),
    demo: Boolean(state.session?.demo),
    status: features.sync?.state?.label ?? '',
    serviceIcons: state.icons,
    appInfo: state.appInfo,
    safety: safetyInfo(),
    opens: hasAction,
  });
  const search = $('#search');
  search.value = state.query;
  search.addEventListener('input', () => {
    state.query = search.value;
    if (state.query) state.mobileView = 'list';
    renderList();
    updateWorkspaceView();
  });
  updateCounts();
  renderList();
  updateWorkspaceView();
  if (selection) {
    search.focus({ preventScroll: true });
    search.setSelectionRange(...selection);
  }
  window.scrollTo(0, keepPosition ? windowTop : 0);
  if (panes) {
    const list = $('.item-list-pane');
    const detail = $('#item-detail');
    if (list) list.scrollTop = panes.list;
    if (detail) detail.scrollTop = panes.detail;
  }
  if (unlock) setTimeout(purgeExpiredBin, BIN_PURGE_DELAY_MS);
  privacyReady(curtain);
}

export function updateWorkspaceView() {
  const workspace = $('.workspace');
  if (!workspace) return;
  const view = state.mobileView;
  workspace.dataset.mobileView = view;
  const title = listTitle();
  setText('#mobile-back-title', title);
  $('.mobile-back')?.setAttribute('aria-label', view === 'detail' ? `Terug naar ${title}` : 'Terug naar categorieën');
  const narrowTitles = { categories: 'Categorieën', settings: 'Instellingen', detail: 'Item', list: title };
  setText('#workspace-title', isNarrow() ? narrowTitles[view] : view === 'settings' ? 'Instellingen' : 'Mijn kluis');
  let active = 'mobile-categories';
  if (view === 'settings') active = 'settings';
  else if (view !== 'categories' && state.filter === 'bin') active = 'mobile-bin';
  else if (view !== 'categories' && state.filter === 'favorites') active = 'mobile-favorites';
  for (const button of document.querySelectorAll('.mobile-navigation button')) {
    button.classList.toggle('active', button.dataset.action === active);
  }
  const kind = features.sync?.state?.kind;
  for (const dot of document.querySelectorAll('.sync-dot, .sync-status')) {
    if (kind) dot.dataset.status = kind;
  }
}

export function updateCounts() {
  const live = entries();
  setText('#nav-all-count', live.length);
  setText('#nav-bin-count', binned().length || '');
  setText('#nav-favorites-count', live.filter((item) => item.favorite).length);
  for (const span of document.querySelectorAll('[data-type-count]')) {
    span.textContent = String(live.filter((item) => typeOf(item) === span.dataset.typeCount).length);
  }
  for (const button of document.querySelectorAll('button[data-filter]')) {
    button.classList.toggle('active', button.dataset.filter === state.filter && state.typeFilter === 'all');
  }
  for (const button of document.querySelectorAll('button[data-type-filter]')) {
    button.classList.toggle('active', button.dataset.typeFilter === state.typeFilter);
  }
  const trigger = $('#type-filter-trigger');
  if (trigger) {
    const all = state.typeFilter === 'all';
    trigger.innerHTML =
      typeIcon(all ? 'vault' : state.typeFilter, 'filter-antique') +
      `<span>${esc(all ? 'Alle typen' : getType(state.typeFilter).label)}</span>${icon('chevron', 'filter-chevron')}`;
  }
}

function listLabel() {
  if (state.query) return 'ZOEKRESULTATEN';
  if (state.typeFilter !== 'all') return getType(state.typeFilter).plural.toLocaleUpperCase(locale());
  if (state.filter === 'bin') return 'RECENT VERWIJDERD';
  return state.filter === 'favorites' ? 'FAVORIETEN' : 'ALLE ITEMS';
}

export function renderList() {
  features.transitions?.cancelNavigation();
  features.swipe?.reset();
  const list = $('#item-list');
  if (!list) return;
  const language = locale();
  const query = state.query.toLocaleLowerCase(language);
  const bin = state.filter === 'bin';
  let items = viewItems().filter(
    (item) =>
      (state.filter !== 'favorites' || item.favorite) &&
      (state.typeFilter === 'all' || typeOf(item) === state.typeFilter) &&
      searchText(item, language).includes(query),
  );
  if (!bin) items = items.sort(byTitle);
  if (state.selected !== null && !items.some((item) => item.id === state.selected)) {
    state.selected = null;
    if (state.mobileView === 'detail') state.mobileView = 'list';
    updateWorkspaceView();
  }
  setText('#list-label', listLabel());
  setText('#list-count', `${items.length} ${items.length === 1 ? 'item' : 'items'}`);
  const grouped = isWide() && !state.query && !bin;
  const shown = current();
  if (grouped && shown) state.expandedTypes.add(typeOf(shown));
  const now = Date.now();
  const row = (item, inGroup) => {
    let subtitle = bin ? daysLeftText(daysLeft(item, now)) : entrySubtitle(item);
    if (inGroup && subtitle === getType(item.type)?.label) subtitle = null;
    return rowMarkup(item, { selected: item.id === state.selected, inBin: bin, subtitle, badge: badge(item), serviceIcon: false });
  };
  if (!items.length) list.innerHTML = emptyListMarkup({ query: state.query, bin, retentionDays: RETENTION_DAYS });
  else if (grouped) list.innerHTML = groupedItemsMarkup(items, state.expandedTypes, (item) => row(item, true));
  else list.innerHTML = items.map((item) => row(item, false)).join('');
  const emptyAll = $('#bin-empty-all');
  if (emptyAll) emptyAll.hidden = !(bin && items.length);
  updateCategoryToggle();
  state.revealed.clear();
  stopReveal();
  renderDetails();
}

const listGroups = () => [...document.querySelectorAll('#item-list .desktop-item-category')];

export function updateCategoryToggle() {
  const toggle = $('#toggle-categories');
  if (!toggle) return;
  const groups = listGroups();
  toggle.hidden = groups.length === 0;
  const allOpen = groups.length > 0 && groups.every((group) => group.open);
  toggle.textContent = allOpen ? 'Alles inklappen' : 'Alles uitklappen';
  toggle.setAttribute('aria-label', allOpen ? 'Alle categorieën inklappen' : 'Alle categorieën uitklappen');
}

export function clearGroupSelection() {
  state.selected = null;
  for (const row of document.querySelectorAll('.item-row.selected')) row.classList.remove('selected');
  renderDetails();
}

export function toggleAllCategories() {
  const groups = listGroups();
  const open = groups.some((group) => !group.open);
  for (const group of groups) {
    group.open = open;
    if (open) state.expandedTypes.add(group.dataset.category);
    else state.expandedTypes.delete(group.dataset.category);
  }
  if (!open) clearGroupSelection();
  updateCategoryToggle();
}

function onGroupToggle(event) {
  const group = event.target;
  if (!state.session || !(group instanceof HTMLDetailsElement) || !group.classList.contains('desktop-item-category')) return;
  if (!group.isConnected) return;
  const key = group.dataset.category;
  if (group.open) {
    state.expandedTypes.add(key);
  } else {
    state.expandedTypes.delete(key);
    const shown = current();
    if (shown && typeOf(shown) === key) clearGroupSelection();
  }
  updateCategoryToggle();
}

export function renderDetails() {
  const pane = $('#item-detail');
  if (!pane) return;
  const item = current();
  if (!item) {
    pane.innerHTML = emptyDetailMarkup(entries().length > 0);
    return;
  }
  const inBin = isTrashed(item);
  const fields = detailFields(item)
    .filter((field) => entryValue(item, field) !== '')
    .map((field) => fieldHtml(item, field, state.revealed.has(field.key)));
  pane.innerHTML = detailMarkup(item, {
    inBin,
    badge: badge(item, true),
    banner: inBin ? binBannerMarkup({ item, format: date }) : '',
    fields,
    updated: longDate(item.updatedAt),
  });
}

// Page changes slide a cleaned copy of the old page against the new one.
function captureView({ item = false } = {}) {
  const transitions = features.transitions;
  if (!transitions) return null;
  transitions.cancelNavigation();
  const wide = isWide();
  let source = $('.archive-panel');
  if (state.mobileView === 'settings') source = $('.settings-panel');
  else if (wide && (item || state.mobileView === 'detail')) source = $('#item-detail');
  const top = Math.max(0, $('.topbar')?.getBoundingClientRect().bottom ?? 0);
  return transitions.capture(source, wide ? 'desktop' : state.mobileView, { top });
}

function animateView(direction, copied) {
  const transitions = features.transitions;
  if (!transitions) return;
  let target = $('.archive-panel');
  if (state.mobileView === 'settings') target = $('.settings-panel');
  else if (isWide() && state.mobileView === 'detail') target = $('#item-detail');
  if (target) transitions.enter(target, direction, copied);
  else copied?.layer.replaceChildren();
}

export function openList({ filter = 'all', type = 'all' } = {}) {
  if (!state.session) return;
  if (state.filter === filter && state.typeFilter === type && state.mobileView === 'list' && !state.query) return;
  const copied = captureView();
  state.listScroll = null;
  state.revealed.clear();
  stopReveal();
  state.query = '';
  const search = $('#search');
  if (search) search.value = '';
  state.filter = filter;
  state.typeFilter = type;
  state.mobileView = 'list';
  state.selected = null;
  if (type !== 'all') state.expandedTypes.add(type);
  updateCounts();
  renderList();
  updateWorkspaceView();
  window.scrollTo(0, 0);
  resetScroll('.item-list-pane', '#item-detail');
  animateView('forward', copied);
}

export function openItem(id) {
  if (!viewItems().some((item) => item.id === id)) return;
  if (state.mobileView === 'detail' && state.selected === id) return;
  const copied = captureView({ item: true });
  if (state.mobileView === 'list') state.listScroll = { key: listKey(), top: window.scrollY };
  features.swipe?.reset();
  state.revealed.clear();
  stopReveal();
  state.selected = id;
  state.mobileView = 'detail';
  for (const row of document.querySelectorAll('.item-row')) row.classList.toggle('selected', row.dataset.item === id);
  renderDetails();
  updateWorkspaceView();
  window.scrollTo(0, 0);
  resetScroll('#item-detail');
  animateView('forward', copied);
}

function toCategories() {
  state.mobileView = 'categories';
  state.listScroll = null;
  state.query = '';
  const search = $('#search');
  if (search) search.value = '';
  state.filter = 'all';
  state.typeFilter = 'all';
  renderList();
  window.scrollTo(0, 0);
}

export function mobileBack() {
  const copied = captureView();
  state.revealed.clear();
  stopReveal();
  features.swipe?.reset();
  if (state.mobileView === 'detail') {
    state.mobileView = 'list';
    state.selected = null;
    for (const row of document.querySelectorAll('.item-row.selected')) row.classList.remove('selected');
    renderDetails();
    updateWorkspaceView();
    window.scrollTo(0, savedListScroll());
  } else {
    toCategories();
    updateWorkspaceView();
  }
  animateView('back', copied);
}

export function showCategories() {
  const moving = state.mobileView !== 'categories';
  const copied = moving ? captureView() : null;
  state.revealed.clear();
  stopReveal();
  features.swipe?.reset();
  toCategories();
  updateWorkspaceView();
  if (moving) animateView('back', copied);
}

export function showSettings() {
  if (!state.session) return;
  const moving = state.mobileView !== 'settings';
  const copied = moving ? captureView() : null;
  state.revealed.clear();
  stopReveal();
  renderDetails();
  state.mobileView = 'settings';
  updateWorkspaceView();
  window.scrollTo(0, 0);
  if (moving) animateView('forward', copied);
}

export function chooseTypeFilter() {
  if (!state.session) return;
  showTypePicker({
    modal: $('#modal'),
    title: 'Open een lade.',
    subtitle: 'Waar in je archief wil je zoeken?',
    selected: state.typeFilter === 'all' ? null : state.typeFilter,
    allowAll: true,
    onSelect(key) {
      closeModal();
      openList({ type: key });
    },
  });
}

function revealField(button) {
  const item = current();
  const key = button.dataset.field;
  if (!item || !detailFields(item).some((field) => field.key === key && field.secret)) return;
  if (state.revealed.has(key)) state.revealed.delete(key);
  else state.revealed.add(key);
  stopReveal();
  renderDetails();
  $(`[data-action="reveal-field"][data-field="${CSS.escape(key)}"]`)?.focus({ preventScroll: true });
  revealTimer = setTimeout(() => {
    revealTimer = null;
    state.revealed.clear();
    if (state.session) renderDetails();
  }, REVEAL_MS);
}

function copyField(button) {
  const item = current();
  const field = item ? detailFields(item).find((candidate) => candidate.key === button.dataset.field) : null;
  if (field) return copy(entryValue(item, field));
  return undefined;
}

async function toggleFavorite() {
  const item = current();
  if (!item || isTrashed(item)) return;
  const updatedAt = new Date().toISOString();
  const list = entries().map((entry) => (entry.id === item.id ? { ...entry, favorite: !entry.favorite, updatedAt } : entry));
  if (await persist(list)) {
    updateCounts();
    renderList();
  }
}

function viewImage() {
  const item = current();
  if (!item?.image) return;
  showModal(
    `<div class="modal-heading"><div><h2 id="modal-title">${esc(item.title)}</h2></div>` +
      `<button class="icon-button" type="button" data-action="close-modal" aria-label="Sluiten">${icon('close')}</button></div>` +
      `<img class="record-image-full" src="data:image/jpeg;base64,${esc(item.image.data)}" alt="Bijlage bij dit item">`,
  );
}

// =============================================================================================
// Item editor and password generator

const DRAFT_NOT_KEPT = 'Je concept kon niet worden bewaard. Houd dit venster open en sla het item op.';
const DRAFT_KEPT = 'Concept lokaal versleuteld bewaard.';
const DRAFT_RESUMED = 'Je versleutelde concept is teruggezet. Je kunt verder waar je gebleven was.';
const DRAFT_AS_NEW = 'Je concept is hersteld als nieuw item. Het oorspronkelijke item is intussen gewijzigd of verwijderd.';
const DRAFT_NOT_OPENED = 'Je bewaarde concept kon niet worden geopend. Je opgeslagen items zijn beschikbaar.';

// A stored draft continues its own item only while that item is as the editor found it; otherwise it
// becomes a new item beside the changed one.
function recoveredEditor(recovery) {
  const snapshot = structuredClone(recovery.snapshot);
  const original = recoveredOriginal(snapshot, entries());
  if (original || snapshot.originalId == null) return { original, snapshot, notice: DRAFT_RESUMED };
  if (snapshot.draft) for (const key of ['id', 'createdAt', 'updatedAt']) delete snapshot.draft[key];
  return { original: null, snapshot, notice: DRAFT_AS_NEW };
}

export function showEditor(editing = false, recovery = null) {
  if (!state.session || activeEditor) return;
  const resumed = recovery ? recoveredEditor(recovery) : null;
  const original = resumed ? resumed.original : editing ? current() : null;
  if (editing && !recovery && (!original || isTrashed(original))) return;
  const session = state.session;
  const epoch = state.epoch;
  const moved = () => state.epoch !== epoch || state.session !== session;
  const editor = { writer: null, view: null };
  // The callbacks of a writer whose editor has gone write into no other editor.
  const line = (selector, text) => {
    const element = activeEditor === editor ? $('#modal').querySelector(selector) : null;
    if (element) element.textContent = text;
  };
  if (!session.demo) {
    editor.writer = new DraftWriter({
      id: recovery?.id ?? crypto.randomUUID(),
      sessionId: session.key,
      revision: recovery?.revision ?? 0,
      resumed: Boolean(recovery),
      invoke,
      onError: () => line('#editor-error', DRAFT_NOT_KEPT),
      onSaved: () => line('.draft-save-status', DRAFT_KEPT),
    });
  }
  activeEditor = editor;
  editor.view = openItemEditor({
    modal: $('#modal'),
    original,
    snapshot: resumed?.snapshot ?? null,
    recoveryMessage: resumed?.notice ?? '',
    generatePassword,
    onDraft: (snapshot) => editor.writer?.update(snapshot),
    chooseImage: session.demo
      ? null
      : async () => {
          const answer = await systemFile('choose_record_image', { sessionId: session.key });
          return moved() ? null : (answer?.image ?? null);
        },
    async onSave(item) {
      if (moved()) return false;
      const live = entries();
      const list = live.some((entry) => entry.id === item.id)
        ? live.map((entry) => (entry.id === item.id ? item : entry))
        : [...live, item];
      if (!(await persist(list))) return false;
      Object.assign(state, { selected: item.id, mobileView: 'detail', query: '', filter: 'all', typeFilter: 'all' });
      closeModal();
      renderShell();
      toast('Opgeborgen. Je item is opgeslagen.');
      return true;
    },
  });
}

// Offers the draft kept at the last lock or crash, straight into the editor, once the vault is open.
export async function restoreEditorDraft() {
  const session = state.session;
  if (!ownVault() || activeEditor || $('#modal').open) return;
  const epoch = state.epoch;
  let answer;
  try {
    answer = await invoke('read_draft', { sessionId: session.key });
  } catch {
    if (state.epoch === epoch) toast(DRAFT_NOT_OPENED);
    return;
  }
  if (state.epoch !== epoch || state.session !== session || activeEditor || $('#modal').open || !answer) return;
  showEditor(false, answer);
}

function showGenerator() {
  if (!state.session) return;
  showModal(
    '<div class="modal-heading"><div><p class="eyebrow">EEN SLEUTEL DIE JE NIET HOEFT TE ONTHOUDEN</p>' +
      '<h2 id="modal-title">Maak er iets sterks van.</h2></div>' +
      `<button class="icon-button" type="button" data-action="close-modal" aria-label="Venster sluiten">${icon('close')}</button></div>` +
      '<p class="modal-intro">Willekeurig samengesteld, hier op je eigen apparaat.</p>' +
      '<div class="generated-password"><output id="generated-password"></output>' +
      `<button class="icon-button" type="button" data-action="regenerate" aria-label="Ander wachtwoord maken">${icon('refresh')}</button></div>` +
      '<div class="range-label"><label for="password-length">Lengte</label><output id="length-value"></output></div>' +
      '<input id="password-length" type="range" min="12" max="64" value="24">' +
      '<div class="generator-options">' +
      '<label class="checkbox-row"><input id="include-numbers" type="checkbox" checked><span>Cijfers</span><span class="sample">234</span></label>' +
      '<label class="checkbox-row"><input id="include-symbols" type="checkbox" checked><span>Symbolen</span><span class="sample">!@#</span></label>' +
      '<p class="input-hint">Hoofdletters en kleine letters zijn altijd inbegrepen.</p></div>' +
      '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button>' +
      `<button class="button primary" type="button" data-action="copy-generated">${icon('copy')}<span>Wachtwoord kopiëren</span></button></div>`,
  );
  for (const id of ['#password-length', '#include-numbers', '#include-symbols']) $(id).addEventListener('input', regenerate);
  regenerate();
}

function regenerate() {
  const output = $('#generated-password');
  if (!output) return;
  const length = Number($('#password-length').value);
  output.textContent = generatePassword(length, { numbers: $('#include-numbers').checked, symbols: $('#include-symbols').checked });
  setText('#length-value', `${length} tekens`);
}

function generateInto(button) {
  const input = document.getElementById(button.dataset.input);
  if (!input) return;
  input.value = generatePassword();
  input.dispatchEvent(new Event('input', { bubbles: true }));
  toast('Nieuw wachtwoord gemaakt. Sla het item op om het te bewaren.');
}

// =============================================================================================
// Bin: moving, undoing, restoring, deleting for good and the clean-up after unlocking

function confirmDialog({ heading, question, errorId, keepLabel, confirmId, confirmLabel }) {
  showModal(
    `<div class="modal-heading"><div><h2 id="modal-title">${heading}</h2></div>` +
      `<button class="icon-button" type="button" data-action="close-modal" aria-label="Venster sluiten">${icon('close')}</button></div>` +
      `<p class="modal-intro">${question}</p>` +
      `<p class="form-error" id="${errorId}" role="alert"></p>` +
      `<div class="modal-footer"><button class="button" type="button" data-action="close-modal">${keepLabel}</button>` +
      `<button class="button danger" id="${confirmId}" type="button">${confirmLabel}</button></div>`,
  );
  return { confirm: $(`#${confirmId}`), error: $(`#${errorId}`) };
}

// The confirm button saves once at a time; a press while another save runs says so instead of
// passing unnoticed.
function onConfirm({ confirm, error }, session, save) {
  confirm.addEventListener('click', async () => {
    if (state.session !== session) return;
    if (state.busy) {
      error.textContent = NOT_SAVED_YET;
      return;
    }
    confirm.disabled = true;
    try {
      await save();
    } catch (failure) {
      error.textContent = errorText(failure);
    } finally {
      if (confirm.isConnected) confirm.disabled = false;
    }
  });
}

export function confirmDelete(id = state.selected) {
  const item = entries().find((entry) => entry.id === id);
  if (!state.session || !item) return undefined;
  features.swipe?.reset();
  if (binReady()) return moveToBin(item);
  const dialog = confirmDialog({
    heading: 'Dit item loslaten?',
    question:
      `Wil je <strong>${esc(item.title)}</strong> verwijderen? Dit kun je hier niet ongedaan maken. ` +
      'Oudere back-ups kunnen het item nog bevatten.',
    errorId: 'delete-error',
    keepLabel: 'Item bewaren',
    confirmId: 'confirm-delete',
    confirmLabel: 'Verwijderen',
  });
  onConfirm(dialog, state.session, async () => {
    if (!(await persist(entries().filter((entry) => entry.id !== id)))) return;
    state.mobileView = 'list';
    closeModal();
    renderShell();
    toast('Het item is verwijderd.');
  });
  return undefined;
}

export async function moveToBin(item) {
  if (!state.session) return;
  if (state.busy) {
    toast(NOT_SAVED_YET);
    return;
  }
  if (!(await persistFull(moveToTrash(allEntries(), item.id)))) return;
  state.mobileView = 'list';
  state.selected = null;
  renderShell();
  toast('Verplaatst naar Recent verwijderd.', {
    label: 'Ongedaan maken',
    run: () => restoreFromBin(item.id).catch((error) => toast(errorText(error))),
  });
}

export async function restoreFromBin(id) {
  if (!state.session || !binned().some((item) => item.id === id)) return;
  if (state.busy) {
    toast(NOT_SAVED_YET);
    return;
  }
  if (!(await persistFull(restoreFromTrash(allEntries(), id)))) return;
  renderShell({ keepPosition: true });
  toast('Teruggezet.');
}

export function confirmForGood(id) {
  if (!state.session) return;
  const bin = binned();
  const item = id === null ? null : bin.find((entry) => entry.id === id);
  if (id === null ? bin.length === 0 : !item) return;
  features.swipe?.reset();
  const question = item
    ? `Wil je <strong>${esc(item.title)}</strong> voorgoed verwijderen?`
    : `Wil je alle ${bin.length} items in Recent verwijderd voorgoed verwijderen?`;
  const dialog = confirmDialog({
    heading: 'Definitief verwijderen?',
    question: `${question} Dit kun je niet ongedaan maken. Oudere back-ups kunnen ze nog bevatten.`,
    errorId: 'forgood-error',
    keepLabel: 'Annuleren',
    confirmId: 'forgood-confirm',
    confirmLabel: 'Definitief verwijderen',
  });
  onConfirm(dialog, state.session, async () => {
    const all = allEntries();
    if (!(await persistFull(item ? removeForGood(all, id) : emptyTrash(all)))) return;
    closeModal();
    renderShell({ keepPosition: true });
    toast(item ? 'Definitief verwijderd.' : 'Prullenbak geleegd.');
  });
}

// Runs once, shortly after each opening of the vault; a failure waits for the next opening.
export async function purgeExpiredBin() {
  if (!state.session || state.session.demo || !binReady()) return;
  const all = allEntries();
  const kept = purgeExpired(all);
  if (kept === all) return;
  try {
    if (await persistFull(kept)) renderShell({ keepPosition: true });
  } catch {
    // Silent by design: the items stay in the bin until the next clean-up.
  }
}

// =============================================================================================
// Workspace actions and motion, installed once at start-up

registerActions({
  settings: () => showSettings(),
  'toggle-categories': () => toggleAllCategories(),
  'mobile-back': () => mobileBack(),
  'mobile-categories': () => showCategories(),
  'mobile-favorites': () => openList({ filter: 'favorites' }),
  'mobile-bin': () => openList({ filter: 'bin' }),
  'choose-type-filter': () => chooseTypeFilter(),
  favorite: () => toggleFavorite(),
  'reveal-field': (button) => revealField(button),
  'copy-field': (button) => copyField(button),
  'view-image': () => viewImage(),
  add: () => showEditor(),
  edit: () => showEditor(true),
  generator: () => showGenerator(),
  regenerate: () => regenerate(),
  'copy-generated': () => {
    const output = $('#generated-password');
    return output && state.session ? copy(output.textContent) : undefined;
  },
  'generate-input': (button) => generateInto(button),
  delete: () => confirmDelete(),
  'delete-item': (button) => confirmDelete(button.dataset.deleteItem),
  'bin-restore': () => restoreFromBin(current()?.id),
  'bin-delete': () => confirmForGood(current()?.id),
  'bin-delete-item': (button) => confirmForGood(button.dataset.deleteItem),
  'bin-empty': () => confirmForGood(null),
});
listButtons.filter = (filter) => openList({ filter });
listButtons.typeFilter = (type) => openList({ type });
listButtons.item = (id) => openItem(id);

function installWorkspace() {
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)');
  features.transitions = new ViewTransitions({ document, reducedMotion: () => reduced.matches });
  features.swipe = new SwipeActions({ root: $('#app'), enabled: () => Boolean(state.session) && isNarrow() });
  installElasticScroll(document);
  reduced.addEventListener('change', () => features.transitions.cancel());
  window.matchMedia('(max-width: 700px)').addEventListener('change', () => {
    features.transitions.cancelNavigation();
    if (!state.session) return;
    renderList();
    updateWorkspaceView();
  });
  document.addEventListener('toggle', onGroupToggle, true);
}

// ---------------------------------------------------------------------------------------------
// Recovery key and credential changes: the flow lives in credential-flow; here it meets the state.

export function showRecoveryIntro() {
  if (!state.busy) features.credentialFlow?.recoverySettings();
}

export function showRecover() {
  if (!state.busy) features.credentialFlow?.recover();
}

// A new vault has the password alone; the recovery key is offered once the workspace has settled.
function offerRecoveryKey(session) {
  setTimeout(() => {
    if (state.session === session && recoveryState() === 'off' && !$('#modal').open) showRecoveryIntro();
  }, RECOVERY_OFFER_MS);
}

const CREDENTIALS_LOCKED = 'Je nieuwe beveiliging is opgeslagen. Open de kluis opnieuw met je nieuwe hoofdwachtwoord.';
const CREDENTIALS_SAVED = 'Nieuwe beveiliging opgeslagen. Kies een nieuwe Vesmar-map en koppel je apparaten opnieuw.';

// The committed change's one new session becomes the open vault; a commit that a lock overtook leaves
// only its envelope, to be opened with the new password.
export async function adoptCredentials(answer) {
  features.serviceIcons?.forget();
  const envelope = validateEnvelope(answer.envelope);
  state.stored = envelope;
  if (answer.locked) {
    lock(CREDENTIALS_LOCKED);
    return;
  }
  state.epoch += 1;
  const epoch = state.epoch;
  const session = { key: answer.key, envelope, entries: answer.entries, demo: false };
  Object.assign(state, { remoteSession: null, adopting: false, drive: { configured: false, paused: true, label: 'Synchronisatie gepauzeerd' } });
  state.revealed.clear();
  closeModal();
  openWorkspace(session, { curtain: false });
  toast(CREDENTIALS_SAVED);
  // The record now says the folder is paused; the status shows it.
  features.sync?.run();
  let drive;
  try {
    drive = await invoke('drive_status', {});
  } catch {
    return;
  }
  if (state.epoch !== epoch || state.session !== session) return;
  state.drive = drive;
  renderShell({ keepPosition: true });
  toast(CREDENTIALS_SAVED);
  restoreEditorDraft().catch(() => {});
}

function installCredentialFlow() {
  features.credentialFlow = credentialFlow({
    modal: $('#modal'),
    invoke,
    getSession: () => state.session,
    getStored: () => state.session?.envelope ?? state.stored,
    getEpoch: () => state.epoch,
    getBusy: () => state.busy,
    setBusy: (busy) => {
      state.busy = busy;
    },
    onCommit: adoptCredentials,
    errorText,
    canPrint: () => state.device?.platform === 'windows',
    date: () => date(Date.now()),
  });
  registerActions({
    'change-password': () => (state.busy ? undefined : features.credentialFlow.passwordSettings()),
    recovery: () => showRecoveryIntro(),
    'forgot-password': () => showRecover(),
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up

const ACTIVITY = ['pointerdown', 'keydown', 'input', 'wheel'];

function installListeners() {
  installModal();
  const cover = $('#desktop-privacy-cover');
  cover?.addEventListener('cancel', (event) => event.preventDefault());
  document.addEventListener('click', onClick);
  for (const name of ACTIVITY) {
    document.addEventListener(
      name,
      () => {
        if (state.session) state.lastActivity = Date.now();
      },
      { passive: true, capture: true },
    );
  }
  document.addEventListener('keydown', onKey);
  setInterval(() => {
    if (state.session && Date.now() - state.lastActivity >= IDLE_LOCK_MS) lock('Je kluis is na een tijdje rust vergrendeld.');
  }, IDLE_TEST_MS);
  window.addEventListener('pagehide', () => {
    if (state.session) lock('');
  });
}

function installLateListeners() {
  for (const name of ACTIVITY) {
    document.addEventListener(
      name,
      () => {
        const now = Date.now();
        if (now - lastTouch <= TOUCH_EVERY_MS) return;
        lastTouch = now;
        invoke('touch_session', {}).catch(() => {});
      },
      { passive: true, capture: true },
    );
  }
  window.addEventListener('blur', () => {
    desktopBlur(false);
    leaveWithoutCover();
  });
  window.addEventListener('focus', () => desktopFocus());
  document.addEventListener('visibilitychange', () => {
    if (visible()) {
      desktopFocus();
    } else {
      desktopBlur(false);
      leaveWithoutCover();
    }
  });
}

// Event subscriptions go straight to the shell's bridge object; every command goes through invoke.
const listen = async (name, handler) => window.__VESMAR_BRIDGE__.listen(name, handler);

async function subscribe() {
  const subscriptions = [
    listen('vesmar-backgrounded', () => {
      if (desktop() && (state.session || state.adopting)) coverDesktop(true);
      lock('');
    }),
  ];
  if (desktop()) {
    subscriptions.push(
      listen('vesmar-desktop-blurred', () => desktopBlur(true)),
      listen('vesmar-desktop-focused', () => desktopFocus()),
    );
  }
  await Promise.all(subscriptions.map((subscription) => subscription.catch(() => {})));
}

async function readStored() {
  try {
    const record = await readRecord();
    if (record?.envelope) state.stored = validateEnvelope(record.envelope);
  } catch (error) {
    state.stored = null;
    state.storageError = errorText(error);
  }
}

async function askHost() {
  try {
    state.appInfo = await invoke('app_info', {});
  } catch {
    // The generated record stands, without a version.
  }
  try {
    state.device = await invoke('device_status', {});
  } catch {
    return;
  }
  try {
    state.icons = await invoke('service_icon_status', {});
  } catch {
    state.icons = { enabled: false };
  }
  try {
    state.drive = await invoke('drive_status', {});
  } catch {
    state.drive = { configured: true, label: 'Map opnieuw kiezen' };
  }
}

function showTestBadge() {
  if (state.appInfo?.testMode !== true) return;
  const name = state.appInfo.name || 'Vesmar Proef';
  const badge = document.createElement('aside');
  badge.id = 'security-test-badge';
  badge.setAttribute('role', 'note');
  badge.textContent = `${name} · alleen testgegevens`;
  document.body.append(badge);
  document.title = name;
}

export const isNarrow = () => window.matchMedia(NARROW).matches;

export function reportSyncStatus(status) {
  patchSyncStatus(document, status);
}

// No folder can be connected yet, so every run reports the no-folder status.
features.sync = noFolderSync(
  new VaultSync({ storage: () => readRecord(), transport: () => api('/api/vault', 'GET'), onStatus: reportSyncStatus }),
);

function installSyncTriggers() {
  const notDemo = () => !state.session?.demo;
  setInterval(() => {
    if (ownVault() && !state.busy && visible()) features.sync.run();
  }, SYNC_POLL_MS);
  window.addEventListener('focus', () => {
    if (notDemo() && !state.busy) features.sync.run();
  });
  window.addEventListener('online', () => {
    if (notDemo()) features.sync.run();
  });
  document.addEventListener('visibilitychange', () => {
    if (visible() && notDemo()) features.sync.run();
  });
}

async function start() {
  installWorkspace();
  installListeners();
  await readStored();
  await askHost();
  showTestBadge();
  await subscribe();
  state.ready = true;
  renderAuth();
  // The window loads the page afresh with this mark after its web view had to start again.
  if (location.hash === '#view-restarted') {
    history.replaceState(null, '', location.pathname);
    toast('Het venster is opnieuw gestart. Je kluis is vergrendeld.');
  }
  features.fileTools = fileTools({
    dialog: $('#modal'),
    getSession: () => state.session,
    readRecord,
    system: systemFile,
    restore: restoreBackup,
    append: appendItems,
    close: closeModal,
    toast,
    errorText,
    language: currentLanguage,
  });
  registerActions({
    backup: () => features.fileTools.backups(),
    restore: () => features.fileTools.importBackup(),
    excel: () => features.fileTools.excel(),
  });
  installCredentialFlow();
  installLateListeners();
  installSyncTriggers();
  features.sync.run();
}

if (typeof document !== 'undefined') start();
