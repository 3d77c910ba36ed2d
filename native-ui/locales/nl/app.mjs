// @ts-check
// The page's start: it installs the listeners, reads the stored vault, asks the host for its facts and
// shows the first screen. The application itself lives in the page-* modules.
import { invoke, api } from './native.mjs';
import { errorText } from './markup.mjs';
import { currentLanguage } from './interface-language.mjs';
import { validateEnvelope } from './vault.mjs';
import { readRecord } from './storage.mjs';
import { VaultSync } from './sync.mjs';
// Nothing on this platform leads to the former pairing screens; their module is loaded all the same,
// as the page's every module is, and holds nothing that runs.
import './pairing.mjs';
import { driveSync } from './drive-sync.mjs';
import { fileTools } from './file-tools.mjs';
import { patchSyncStatus } from './sync-view.mjs';
import {
  state, features, $, toast, brand, ownVault, desktop, visible, runExclusive, epochGuard, beginAdopting, holdRemoteSession,
  endAdopting,
} from './page-state.mjs';
import {
  connectWorkspace, installModal, renderAuth, closeModal, systemFile, restoreBackup, appendItems, lock, coverDesktop,
  desktopBlur, desktopFocus, leaveWithoutCover, showModal, openWorkspace,
} from './page-session.mjs';
import { onClick, onPress, registerActions } from './page-actions.mjs';
import { renderShell, onKey } from './page-workspace.mjs';
import { restoreEditorDraft } from './page-editor.mjs';
import { purgeExpiredBin } from './page-bin.mjs';
import { installWorkspace } from './workspace-actions.mjs';
import { installCredentialFlow } from './page-credentials.mjs';
import { installServiceIcons } from './page-icons.mjs';
import { installTypePictures } from './antique-icons.mjs';
import { warmWorkspace } from './workspace-warmup.mjs';

const IDLE_LOCK_MS = 300000;
const IDLE_TEST_MS = 1000;
const TOUCH_EVERY_MS = 10000;
const SYNC_POLL_MS = 5000;

let lastTouch = 0;


const ACTIVITY = ['pointerdown', 'keydown', 'input', 'wheel'];

function installListeners() {
  installModal();
  const cover = $('#desktop-privacy-cover');
  cover?.addEventListener('cancel', (event) => event.preventDefault());
  document.addEventListener('pointerdown', onPress, { capture: true, passive: true });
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

export function reportSyncStatus(status) {
  patchSyncStatus(document, status);
  features.drive?.renderDriveVersions();
}

// The sync router and the folder screens; while no folder is connected the router hands every run to
// the no-folder status.
features.drive = driveSync({
  state,
  invoke,
  legacy: new VaultSync({ storage: () => readRecord(), transport: () => api('/api/vault', 'GET'), onStatus: reportSyncStatus }),
  onStatus: reportSyncStatus,
  readRecord,
  showModal,
  closeModal,
  toast,
  lock,
  renderAuth,
  renderShell,
  openWorkspace: (session) => openWorkspace(session, { curtain: false }),
  systemFile,
  backups: () => features.fileTools?.backups(),
  runExclusive,
  epochGuard,
  beginAdopting,
  holdRemoteSession,
  endAdopting,
});
features.sync = features.drive.router;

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
  connectWorkspace({ render: renderShell, restoreDraft: restoreEditorDraft, purgeBin: purgeExpiredBin });
  installWorkspace();
  installServiceIcons({ render: renderShell });
  installListeners();
  await readStored();
  await askHost();
  showTestBadge();
  await subscribe();
  state.ready = true;
  renderAuth();
  // The workspace's pictures are read, and a workspace drawn out of sight, once the entry screen is
  // painted, while it waits for the user.
  requestAnimationFrame(() =>
    setTimeout(() => {
      installTypePictures(document);
      if (!state.session) warmWorkspace(document, brand()).catch(() => {});
    }, 0),
  );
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
