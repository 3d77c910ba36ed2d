// The spine of the page: the one state object, the screens, the one dialog and toast, the one
// click handler, the save road and every way the page locks.
import { invoke, isNative } from './native.mjs';
import { currentLanguage } from './interface-language.mjs';
import { APP_INFO } from './app-info.mjs';
import { validateEnvelope, createVault, unlockVault, encryptEntries } from './vault.mjs';
import { readRecord, readEnvelope, writeEnvelope } from './storage.mjs';
import { icon } from './icons.mjs';
import { setupEntryMarkup } from './setup-entry.mjs';
import { phoneUnlockMarkup } from './phone-unlock.mjs';
import { workspaceMarkup } from './workspace.mjs';
import { BiometricEntry } from './auth-flow.mjs';

const IDLE_LOCK_MS = 300000;
const IDLE_TEST_MS = 1000;
const TOUCH_EVERY_MS = 10000;
const AWAY_LOCK_MS = 60000;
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

export let activeEditor = null;
let desktopCovered = false;
let toastTimer = null;
let revealTimer = null;
let desktopTimer = null;
let lastTouch = 0;
const biometricEntry = new BiometricEntry();

const $ = (selector) => document.querySelector(selector);

// ---------------------------------------------------------------------------------------------
// Helpers every screen uses

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value ?? '').replace(/[&<>"']/g, (char) => ESCAPES[char]);
}

export function errorText(error) {
  if (error instanceof SyntaxError) return 'Dit bestand is geen leesbare Vesmar-back-up.';
  return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
}

export function date(value) {
  const locale = currentLanguage() === 'nl' ? 'nl-NL' : 'en-US';
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', year: 'numeric' }).format(new Date(value));
}

export function safeUrl(value) {
  const text = String(value ?? '');
  try {
    const url = new URL(text.includes('://') ? text : `https://${text}`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

export function domain(value) {
  const url = safeUrl(value);
  return url ? new URL(url).hostname.replace(/^www\./, '') : '';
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
const inBin = (item) => typeof item.deletedAt === 'string';
export const entries = () => allEntries().filter((item) => !inBin(item));
export const binned = () =>
  allEntries()
    .filter(inBin)
    .sort((a, b) => (Date.parse(b.deletedAt) || 0) - (Date.parse(a.deletedAt) || 0));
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
  features.transitions?.stop();
  features.swipe?.close();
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

export function renderShell(curtain = null) {
  $('#app').innerHTML = workspaceMarkup({
    brand: brand(),
    entries: entries(),
    demo: Boolean(state.session?.demo),
    status: features.sync?.state?.label ?? '',
    serviceIcons: state.icons,
    appInfo: state.appInfo,
    safety: safetyInfo(),
  });
  privacyReady(curtain);
}

// Every road that opens a vault starts the workspace from the same place.
function openWorkspace(session) {
  state.session = session;
  state.filter = 'all';
  state.typeFilter = 'all';
  state.query = '';
  state.selected = null;
  state.mobileView = 'categories';
  state.expandedTypes.clear();
  state.lastActivity = Date.now();
  renderShell(features.transitions?.curtain?.() ?? null);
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
  if (activeEditor) {
    activeEditor.writer?.discard();
    activeEditor = null;
  }
  if (state.adopting) {
    state.epoch += 1;
    state.session = null;
    state.remoteSession = null;
    state.adopting = false;
    invoke('lock_sessions', {}).catch(() => {});
    renderAuth();
  }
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
  features.transitions?.stop();
  let pendingDraft = null;
  if (activeEditor?.writer) pendingDraft = activeEditor.writer.checkpoint() ?? null;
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
    features.transitions?.stop();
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
  activeEditor?.writer?.flush();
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
    if (curtain && state.epoch === epoch && visible()) curtain.reveal(shown);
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
  if (state.epoch === epoch) features.sync?.openFolderVault();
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
};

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
  }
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

async function start() {
  installListeners();
  await readStored();
  await askHost();
  showTestBadge();
  await subscribe();
  state.ready = true;
  renderAuth();
  installLateListeners();
}

if (typeof document !== 'undefined') start();
