// @ts-check
// The spine of the page: the entry screens, the one dialog, the native dialogs, creating, unlocking
// and saving the vault, and every way the page locks, with the desktop's privacy cover.
import { invoke } from './native.mjs';
import { esc, errorText } from './markup.mjs';
import { validateEnvelope, createVault, unlockVault, encryptEntries } from './vault.mjs';
import { readEnvelope, writeEnvelope } from './storage.mjs';
import { icon } from './icons.mjs';
import { setupEntryMarkup, showSecret } from './setup-entry.mjs';
import { phoneUnlockMarkup } from './phone-unlock.mjs';
import { BiometricEntry } from './auth-flow.mjs';
import { demoEntries } from './demo-vault.mjs';
import {
  state, features, activeEditor, setActiveEditor, $, stopReveal, brand, clearToast, toast, entries, binned, ownVault, desktop,
  visible, runExclusive, refuseWhileBusy, epochGuard, moveEpoch, openSession, beginAdopting, holdRemoteSession, endAdopting,
  adoptSession, dropAdoption, markSystemDialog, lockedState,
} from './page-state.mjs';

const AWAY_LOCK_MS = 60000;
const BIN_PURGE_DELAY_MS = 2000;
const CHANGED_MEANWHILE = 'Je kluis is ondertussen gewijzigd. Probeer opnieuw.';

let desktopCovered = false;
let desktopTimer = null;
const biometricEntry = new BiometricEntry();

/**
 * What the workspace, the editor and the bin hand the spine. render: draws the workspace (`unlock`:
 * under the unlock curtain; `keepPosition`: where the list stood); restoreDraft: offers the draft a
 * lock kept; purgeBin: empties the bin of what has expired.
 * @typedef {object} WorkspaceEntries
 * @property {(options?: { unlock?: boolean, keepPosition?: boolean }) => void} render
 * @property {() => Promise<void>} restoreDraft
 * @property {() => Promise<void>} purgeBin
 */

// The workspace, the editor and the bin build on this module; the start-up hands in what the spine
// starts of theirs, so that every import runs one way.
/** @type {WorkspaceEntries & { offerRecovery: (session: object) => void, opened: (session: object) => void }} */
const workspace = {
  render: () => {},
  restoreDraft: async () => {},
  purgeBin: async () => {},
  offerRecovery: () => {},
  opened: () => {},
};

/** @param {WorkspaceEntries} entries */
export function connectWorkspace({ render, restoreDraft, purgeBin }) {
  Object.assign(workspace, { render, restoreDraft, purgeBin });
}

// The credential screens offer a recovery key for a vault just made here.
export function connectRecoveryOffer(offer) {
  workspace.offerRecovery = offer;
}

// The credential screens hear of every vault that opens, to tell of a change the last lock ended.
export function connectVaultOpened(listener) {
  workspace.opened = listener;
}

// ---------------------------------------------------------------------------------------------
// Screens

export function renderAuth(message = '') {
  features.transitions?.cancel();
  features.swipe?.reset();
  if (state.stored) renderPhoneUnlock(message);
  else renderSetup(message);
  const form = $('#auth-form');
  if (form) {
    form.addEventListener('submit', (event) => handleAuth(event, state.stored ? 'unlock' : 'create'));
    form.addEventListener('keydown', revealByKey);
  }
  window.scrollTo(0, 0);
  privacyReady(null);
}

function renderSetup(message) {
  $('#app').innerHTML = setupEntryMarkup({
    brand: brand(),
    step: state.setupStep,
    version: state.appInfo.version,
    ready: state.ready,
    error: message || state.storageError,
  });
}

function renderPhoneUnlock(message) {
  $('#app').innerHTML = phoneUnlockMarkup({
    brand: brand(),
    password: state.unlockPassword,
    message,
    storageError: state.storageError,
    ready: state.ready && !state.busy,
  });
}


// Every road that opens a vault starts the workspace from the same place.
export function openWorkspace(session, { curtain = true } = {}) {
  openSession(session);
  workspace.render({ unlock: curtain });
  if (curtain) setTimeout(workspace.purgeBin, BIN_PURGE_DELAY_MS);
  workspace.opened(session);
}

// The demonstration vault lives in this page alone: no key, no session id, nothing stored.
export function openDemo() {
  if (state.session || state.busy) return;
  moveEpoch();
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
    dropAdoption();
    invoke('lock_sessions', {}).catch(() => {});
    renderAuth();
  }
}

// The editor is forgotten before its draft goes, so that a late answer of its writer writes nowhere.
function discardEditor() {
  const editor = activeEditor;
  setActiveEditor(null);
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

export function installModal() {
  const modal = $('#modal');
  // The page behind the open dialog is blurred through this class (styles.css). Features open the
  // dialog from their own modules, and it closes in more ways than one: its open attribute is the one
  // thing they all change. The observer answers before the next frame is drawn, so no frame shows the
  // dialog over a sharp page or a page still blurred after it.
  const mark = () => document.documentElement.classList.toggle('modal-open', modal.open);
  new MutationObserver(mark).observe(modal, { attributes: true, attributeFilter: ['open'] });
  mark();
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

export function systemFile(command, args = {}) {
  return runExclusive(
    async (run) => {
      markSystemDialog(true);
      try {
        return await invoke(command, args);
      } finally {
        run.idle();
        markSystemDialog(false);
        privacyReady(null);
        if (desktopCovered) desktopFocus();
      }
    },
    { refused: refuseWhileBusy },
  );
}

// A backup's vault takes the place of the stored one: the host holds the backup's session from the
// unlock on, so every failure after it ends locked rather than showing a vault that is not stored.
export function restoreBackup(envelope, password, expectedData) {
  return runExclusive((run) => restoreWith(run, envelope, password, expectedData), { refused: refuseWhileBusy });
}

async function restoreWith(run, envelope, password, expectedData) {
  beginAdopting();
  try {
    const raw = validateEnvelope(envelope);
    const opened = await unlockVault(raw, password);
    if (run.moved()) return;
    const session = { key: opened.key, envelope: raw, entries: opened.entries, demo: false };
    holdRemoteSession(session, run);
    await invoke('restore_backup', { sessionId: session.key, raw, expectedData });
    if (run.moved()) return;
    adoptSession(session);
    state.stored = raw;
    const drive = await invoke('drive_status', {});
    if (run.moved()) return;
    state.drive = drive;
    closeModal();
    openWorkspace(session, { curtain: false });
    toast('Back-up hersteld. Synchronisatie is gepauzeerd.');
    features.sync?.queue();
  } catch (error) {
    if (run.moved()) return;
    endAdopting();
    lock('');
    toast(errorText(error));
    throw error;
  }
}

// Items read from a spreadsheet join the vault as new ones, after the items outside the bin.
export async function appendItems(items) {
  const live = entries();
  if (live.length + items.length > 2000) throw new Error('Je kluis kan maximaal 2.000 items bevatten.');
  if (!(await persist([...live, ...items]))) throw new Error('Importeren is onderbroken. Je bestaande items blijven bewaard.');
  workspace.render({ keepPosition: true });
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

const masterEye = () => $('#auth-form [data-action="toggle-input"][data-input="master"]');

// The eye button is not in the Tab order of the entry forms: Alt+F8 in the password field shows and
// hides the password from the keyboard.
function revealByKey(event) {
  const field = event.target;
  if (event.key !== 'F8' || !event.altKey || event.ctrlKey || event.metaKey || field?.id !== 'master') return;
  event.preventDefault();
  showSecret(field, masterEye(), field.type !== 'text');
}

// What stands for the password in a form that was sent: the same row of dots as a hidden password.
const SENT_MASK = '••••••••••••';

// The entry screen leaves on the unlock curtain, which shows it until the workspace is uncovered
// (after the host's answer to privacy_ready, a moment under load) and empties every field as it
// lifts it. The form keeps the look of a form that was sent: its fields read as filled, its button
// still says the vault is being opened; empty fields and a fresh button there read as a failure.
function leaveSentForm(form, master) {
  showSecret(master, masterEye(), false);
  form.reset();
  form.classList.add('auth-sent');
  for (const field of form.querySelectorAll('input')) {
    field.readOnly = true;
    field.placeholder = SENT_MASK;
  }
}

export async function handleAuth(event, mode) {
  event.preventDefault();
  if (state.busy || state.storageError) return;
  const form = $('#auth-form');
  const master = $('#master');
  const confirm = $('#confirm-master');
  if (mode === 'create' && master.value !== confirm.value) {
    showAuthError('De hoofdwachtwoorden komen nog niet overeen.');
    return;
  }
  // No vault is open to sync yet; a status run of the locked page does not hold an unlock up.
  await runExclusive((run) => openFromEntry(run, mode, form, master), { sync: 'ignore' });
}

async function openFromEntry(run, mode, form, master) {
  const submit = $('.auth-submit');
  submit.disabled = true;
  submit.textContent = 'De kluis wordt geopend…';
  // The line would otherwise answer this attempt with the last one's refusal.
  showAuthError('');
  let created = null;
  let left = false;
  try {
    let opened;
    if (mode === 'create') {
      created = await createVault(master.value);
      if (run.moved()) return;
      await writeEnvelope(created.envelope, null);
      if (run.moved()) return;
      opened = created;
      created = null;
    } else {
      const envelope = await readEnvelope();
      opened = await unlockVault(envelope, master.value);
      if (run.moved()) return;
    }
    const envelope = validateEnvelope(opened.envelope);
    leaveSentForm(form, master);
    left = true;
    state.stored = envelope;
    run.idle();
    openWorkspace({ key: opened.key, envelope, entries: opened.entries, demo: false });
    if (mode === 'create') workspace.offerRecovery(state.session);
    workspace.restoreDraft().catch(() => {});
  } catch (error) {
    // A vault made by the host but not stored is a live session that no page holds.
    if (created) invoke('lock_sessions', {}).catch(() => {});
    if (run.current()) {
      showAuthError(errorText(error));
      master.value = '';
      // The next attempt is typed into this field: it starts hidden, whatever the last one showed.
      showSecret(master, masterEye(), false);
      master.focus();
    }
  } finally {
    run.idle();
    if (run.current() && ownVault()) features.sync?.run();
    // A form that was sent leaves with its screen, on the curtain if there is one; only a form that
    // stays is made ready for the next attempt.
    if (!left && submit.isConnected) {
      submit.disabled = false;
      submit.innerHTML = submitLabel(mode === 'create' ? 'Mijn kluis maken' : 'Kluis openen');
    }
  }
}

// The caller made `list` from the version open now, so that version is the save's base: a save goes
// over it or not at all. A save holds the folder router from its first command to its last, so that no
// folder run rewrites the record between the save's reading and writing it.
export async function persistFull(list) {
  const session = state.session;
  if (!session) return false;
  const base = session.envelope;
  const save = async ({ moved }) => {
    if (!session.demo) {
      if (moved()) return false;
      // A run that was on its way brought a newer version: the list would undo what it brought. The
      // editor and the dialogs stay open with the error, so the user's change is still there to retry.
      if (session.envelope !== base) throw new Error(CHANGED_MEANWHILE);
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
  };
  return runExclusive(save, { sync: session.demo ? 'ignore' : 'hold', session, refused: () => false });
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
  setActiveEditor(null);
  features.serviceIcons?.reset();
  invoke('lock_sessions', { pendingDraft }).catch(() => {});
  lockedState();
  stopReveal();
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
export function leaveWithoutCover() {
  if (desktop() || state.systemDialog || !(state.session || state.adopting)) return;
  lock('');
}

export async function desktopFocus() {
  if (!desktop() || !visible() || state.systemDialog) return;
  if (ownVault()) {
    const session = state.session;
    const guard = epochGuard(session);
    try {
      const answer = await invoke('desktop_resume', { sessionId: session.key });
      if (guard.moved()) return;
      if (!answer?.unlocked) {
        lock('');
      } else {
        clearTimeout(desktopTimer);
        desktopTimer = null;
        state.lastActivity = Date.now();
        coverDesktop(false);
      }
    } catch {
      if (guard.moved()) return;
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
  const guard = epochGuard();
  const sessionId = ownVault() ? state.session.key : null;
  requestAnimationFrame(async () => {
    if (!visible() || guard.moved()) return;
    let shown = false;
    try {
      shown = (await invoke('privacy_ready', { sessionId, animate: Boolean(curtain) })) === true;
    } catch {
      if (sessionId && guard.current()) {
        lock('');
        return;
      }
    }
    if (curtain && guard.current() && visible()) features.transitions?.revealUnlock(curtain, { nativeCover: shown });
  });
}
