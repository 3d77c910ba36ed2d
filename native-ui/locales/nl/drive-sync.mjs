// @ts-check
// Folder synchronisation on the page: the sync router that decides when a run goes to the host and what
// it may do, taking over a version that a run brings, and the folder screens (connecting and
// disconnecting the folder, the conflict choices, the device list, opening a vault from the folder).
// All folder work is native; the router keeps one run in flight, remembers at most one more and lets a
// save hold it off while the save is on its way. Nothing here reaches the page's state but through what
// `app` hands in.
import { errorText } from './markup.mjs';
import { translateNativeMessage } from './native-messages.mjs';
import { validateEnvelope, unlockVault, openWithKey, openVaultUpdate } from './vault.mjs';
import { replaceChangedMarkup } from './sync-view.mjs';
import { liveItems } from './trash.mjs';
import { driveSettingsMarkup, driveVersionsMarkup, deviceListMarkup, driveImportMarkup } from './drive-markup.mjs';

const UNLOCK_TO_SYNC = 'Ontgrendel om je map bij te werken';
const CHECKING = 'Map controleren…';
const NOT_UPDATED = 'Map niet bijgewerkt — lokale kopie bewaard';
const UNAVAILABLE = 'Map niet beschikbaar';
const CHOOSE_AGAIN = 'Map opnieuw kiezen';
const WAIT = 'Wacht tot het bijwerken klaar is.';
const WAIT_A_MOMENT = 'Wacht even tot het bijwerken klaar is.';
const WAIT_AND_RETRY = 'Wacht even tot het bijwerken klaar is en probeer opnieuw.';
const DEMO_NOT_SYNCED = 'De voorbeeldkluis wordt niet gesynchroniseerd.';
const OPEN_FOR_DEVICES = 'Open je kluis om je apparaten te bekijken.';
const EMPTY_WITH_LOCAL = 'Deze map bevat nog geen Vesmar-kluis. Open je lokale kluis en kies Nu bijwerken.';
const EMPTY = 'Deze map bevat nog geen kluis. Kies de Vesmar-map van je andere apparaat.';
const UPDATED_ELSEWHERE = 'Je kluis is bijgewerkt vanaf een ander apparaat.';
const CHANGED_ONLINE = 'De online kluis is gewijzigd. Open hem opnieuw met het bijbehorende hoofdwachtwoord.';
const TAKE_OVER_STOPPED = 'Overnemen is gestopt. Open je lokale kluis opnieuw.';
const LOCKED = 'Je kluis is vergrendeld.';
const OPENED_FROM_FOLDER = 'Je kluis uit iCloud Drive is geopend.';

const messageOf = (error) => (error instanceof Error ? error.message : String(error ?? ''));

// A reply's label and detail come from the host in Dutch; the page shows them in its own language.
function shownReply(reply) {
  return {
    ...reply,
    label: translateNativeMessage(String(reply?.label ?? '')),
    detail: translateNativeMessage(String(reply?.detail ?? '')),
    versions: Array.isArray(reply?.versions) ? reply.versions : [],
  };
}

// Whether a run may replace the open vault now: only an own vault, nothing busy, and no dialog but the
// folder screen in front of it. A run that may not gets the newer version held back as "pending".
export function pullRule({ ownVault, busy, dialogOpen, folderScreen }) {
  return Boolean(ownVault && !busy && (!dialogOpen || folderScreen));
}

/**
 * A sync status: its kind ('local', 'syncing', 'synced', 'pending', 'conflict', 'offline'), what it
 * says, and the versions a conflict offers.
 * @typedef {{ kind: string, label: string, detail: string, versions?: object[] }} SyncStatus
 */

/**
 * What the router is handed. legacy: the no-folder status; connection(): the folder connection;
 * session(): the open vault; invoke: the bridge; canPull(): the pull rule now; onChange(envelope):
 * takes over a version; onStatus(status): shows a status.
 * @typedef {object} SyncRouterParts
 * @property {{ state: SyncStatus, running: boolean, run: () => Promise<SyncStatus> }} legacy
 * @property {() => ({ configured?: boolean } | null)} connection
 * @property {() => any} session
 * @property {(command: string, args: object) => Promise<any>} invoke
 * @property {() => boolean} canPull
 * @property {(envelope: object) => Promise<unknown>} onChange
 * @property {(status: SyncStatus) => void} [onStatus]
 */

export class SyncRouter {
  /** @param {SyncRouterParts} parts */
  constructor({ legacy, connection, session, invoke, canPull, onChange, onStatus }) {
    this.legacy = legacy;
    this.connection = connection;
    this.session = session;
    this.invoke = invoke;
    this.canPull = canPull;
    this.onChange = onChange;
    this.onStatus = onStatus;
    this.active = false;
    this.again = false;
    // Saves that hold the router, and the saves waiting for the run in flight to end.
    this.holds = 0;
    this.waiting = [];
    this.folderState = { kind: 'local', label: UNLOCK_TO_SYNC, detail: '', versions: [] };
  }

  get folder() {
    return this.connection()?.configured === true;
  }

  get state() {
    return this.folder ? this.folderState : this.legacy.state;
  }

  get running() {
    return this.active || this.legacy.running;
  }

  run({ interactive = false } = {}) {
    return this.folder ? this.folderRun(null, interactive) : this.legacy.run();
  }

  resolve(choice) {
    return this.folder ? this.folderRun(choice, true) : this.legacy.run();
  }

  // A save queues its run so that it starts once the save's own code has finished.
  queue(options) {
    queueMicrotask(() => this.run(options));
  }

  // A save is made from the version open now and written over it (and it reads the record's meta first
  // when a run may have rewritten it); a folder run between its first command and its last could bring
  // another version or rewrite that meta under it. So a save waits for the run in flight, and while it
  // holds the router a run without a choice is remembered as if one were in flight, to start once the
  // last hold is let go. The no-folder status only reads, and never holds a save up.
  async hold() {
    this.holds += 1;
    let held = true;
    const release = () => {
      if (!held) return;
      held = false;
      this.holds -= 1;
      if (this.holds > 0 || !this.again) return;
      this.again = false;
      // A run that the save queued for itself starts first and covers what was asked meanwhile.
      queueMicrotask(() => {
        if (!this.active) this.run();
      });
    };
    if (this.active) await new Promise((wake) => this.waiting.push(wake));
    return release;
  }

  status(value) {
    this.folderState = value;
    this.onStatus?.(value);
    return value;
  }

  async folderRun(choice, interactive) {
    if (this.active || this.holds > 0) {
      if (choice !== null && choice !== undefined) throw new Error(WAIT);
      this.again = true;
      return this.state;
    }
    const session = this.session();
    if (!session || session.demo) return this.status({ ...this.folderState, kind: 'local', label: UNLOCK_TO_SYNC });
    this.active = true;
    this.again = false;
    try {
      // A background run shows no progress, so that a poll never flashes a status or the choices away.
      if (interactive || this.folderState.kind === 'local') {
        this.status({ ...this.folderState, kind: 'syncing', label: CHECKING, detail: '' });
      }
      try {
        const reply = await this.invoke('drive_sync', { sessionId: session.key, canPull: this.canPull(), choice: choice ?? null });
        if (this.session() !== session) return this.state;
        if (reply?.envelope) await this.onChange(reply.envelope);
        // A take-over that ended in a lock leaves nothing to report for this session.
        if (this.session() !== session) return this.state;
        return this.status(shownReply(reply));
      } catch (error) {
        if (this.session() !== session) return this.state;
        return this.status({ kind: 'offline', label: NOT_UPDATED, detail: messageOf(error), versions: [] });
      }
    } finally {
      this.active = false;
      if (this.again) {
        this.again = false;
        queueMicrotask(() => this.run());
      }
      for (const wake of this.waiting.splice(0)) wake();
    }
  }
}

/**
 * The fields of the page's state that the folder screens read and write.
 * @typedef {object} DriveSyncState
 * @property {any} session the open vault, or null
 * @property {any} stored the stored envelope
 * @property {any} drive the folder connection
 * @property {boolean} busy
 * @property {string | null} selected
 * @property {{ session: any, guard: { moved: () => boolean } } | null} remoteSession
 */

/**
 * What the page hands the folder screens: its state and bridge, the no-folder status, and the
 * page's own steps, so that nothing here reaches the spine by an import.
 * @typedef {object} DriveSyncApp
 * @property {DriveSyncState} state
 * @property {(command: string, args: object) => Promise<any>} invoke
 * @property {SyncRouterParts['legacy']} legacy
 * @property {(status: SyncStatus) => void} onStatus
 * @property {() => Promise<any>} readRecord
 * @property {(markup: string) => void} showModal
 * @property {() => void} closeModal
 * @property {(text: string) => void} toast
 * @property {(message?: string) => void} lock
 * @property {() => void} renderAuth
 * @property {(options?: { keepPosition?: boolean }) => void} renderShell
 * @property {(session: object) => void} openWorkspace
 * @property {(command: string, args?: object) => Promise<any>} systemFile
 * @property {() => unknown} backups the backups dialog
 * @property {<T>(work: (run: { moved: () => boolean, idle: () => void }) => Promise<T>) => Promise<T>} runExclusive
 * @property {(session?: object) => { current: () => boolean, moved: () => boolean }} epochGuard
 * @property {() => void} beginAdopting
 * @property {(session: object, guard: { moved: () => boolean }) => void} holdRemoteSession
 * @property {() => void} endAdopting
 */

// The folder screens on the page's state and dialog.
/** @param {DriveSyncApp} app */
export function driveSync(app) {
  const { state, invoke } = app;
  const $ = (selector) => document.querySelector(selector);
  const own = () => Boolean(state.session && !state.session.demo);
  const folderScreenOpen = () => Boolean($('#modal')?.open && $('#drive-sync-panel'));

  const router = new SyncRouter({
    legacy: app.legacy,
    connection: () => state.drive,
    session: () => state.session,
    invoke,
    canPull: () => pullRule({ ownVault: own(), busy: state.busy, dialogOpen: Boolean($('#modal')?.open), folderScreen: folderScreenOpen() }),
    onChange: (envelope) => cloudChanged(envelope),
    onStatus: (status) => app.onStatus(status),
  });

  // A version that a run brings from the folder becomes the open vault, in place.
  async function cloudChanged(envelope) {
    state.stored = envelope;
    if (state.remoteSession) return adoptRemote(envelope);
    const session = state.session;
    if (!session) {
      app.closeModal();
      app.renderAuth();
      return undefined;
    }
    if (session.demo) return undefined;
    const guard = app.epochGuard();
    try {
      const opened = await openVaultUpdate(session, envelope);
      if (guard.moved()) return undefined;
      session.envelope = opened.envelope;
      session.entries = opened.entries;
      if (!liveItems(opened.entries).some((item) => item.id === state.selected)) state.selected = null;
      app.renderShell({ keepPosition: true });
      app.toast(UPDATED_ELSEWHERE);
    } catch {
      if (guard.current()) app.lock(CHANGED_ONLINE);
    }
    return undefined;
  }

  // The take-over of a vault opened from the folder: the session unlocked from the chosen version
  // opens what the host let go on, and the workspace starts afresh on it.
  async function adoptRemote(envelope) {
    const { session, guard } = state.remoteSession;
    if (guard.moved()) throw new Error(LOCKED);
    const raw = validateEnvelope(envelope);
    const entries = await openWithKey(session.key, raw);
    if (guard.moved()) throw new Error(LOCKED);
    app.endAdopting();
    app.openWorkspace({ key: session.key, envelope: raw, entries, demo: false });
  }

  function showError(text) {
    const line = $('#sync-error');
    if (line) line.textContent = text;
  }

  async function showDriveSettings() {
    if (state.session?.demo) {
      app.toast(DEMO_NOT_SYNCED);
      return;
    }
    try {
      state.drive = await invoke('drive_status', {});
    } catch (error) {
      state.drive = { configured: true, label: CHOOSE_AGAIN };
      router.status({ kind: 'offline', label: UNAVAILABLE, detail: errorText(error), versions: [] });
    }
    const record = await app.readRecord();
    const archives = Array.isArray(record?.archives) ? record.archives : [];
    app.showModal(driveSettingsMarkup({ drive: state.drive, status: router.state, archives }));
    const on = (selector, handler) => $(selector)?.addEventListener('click', handler);
    on('#drive-update', () => driveWork(() => router.run({ interactive: true })));
    on('#drive-import', () => showDriveImport());
    on('#drive-choose', () => chooseFolder());
    on('#drive-disconnect', () => driveWork(disconnect));
    on('#drive-archives', () => app.backups());
    renderDriveVersions();
    if (state.drive?.configured === true) loadDriveDevices();
  }

  // Runs one of the folder screen's operations; afterwards the screen shows what it left.
  async function driveWork(work) {
    try {
      await work();
      if (folderScreenOpen()) await showDriveSettings();
    } catch (error) {
      showError(errorText(error));
    }
  }

  async function disconnect() {
    if (router.running) throw new Error(WAIT);
    await invoke('disconnect_drive_folder', {});
    state.drive = { configured: false };
    await router.run();
  }

  function renderDriveVersions() {
    const box = $('#drive-versions');
    if (!box || !replaceChangedMarkup(box, driveVersionsMarkup(router.state))) return;
    box.querySelector('#drive-keep-local')?.addEventListener('click', () => driveWork(() => router.resolve('local')));
    for (const button of box.querySelectorAll('.drive-version')) {
      button.addEventListener('click', () => driveWork(() => router.resolve(button.dataset.version)));
    }
  }

  async function loadDriveDevices() {
    const list = $('#device-list');
    if (!list) return;
    if (!own()) {
      list.textContent = OPEN_FOR_DEVICES;
      return;
    }
    const session = state.session;
    const guard = app.epochGuard(session);
    const current = () => guard.current() && list.isConnected;
    try {
      const reply = await invoke('drive_devices', { sessionId: session.key });
      if (current()) list.innerHTML = deviceListMarkup(reply ?? {});
    } catch (error) {
      if (current()) list.textContent = errorText(error);
    }
  }

  async function chooseFolder() {
    if (router.running || state.busy) {
      showError(WAIT_AND_RETRY);
      return;
    }
    let answer;
    try {
      answer = await app.systemFile('choose_drive_folder', {});
    } catch (error) {
      showError(errorText(error));
      return;
    }
    if (answer?.cancelled) return;
    state.drive = answer;
    try {
      await showDriveSettings();
    } catch (error) {
      showError(errorText(error));
    }
    if (own()) router.run();
    else showDriveImport();
  }

  async function showDriveImport() {
    if (state.busy || router.running) {
      app.toast(WAIT_A_MOMENT);
      return;
    }
    let versions;
    try {
      const preview = await invoke('drive_preview', {});
      versions = Array.isArray(preview?.versions) ? preview.versions : [];
    } catch (error) {
      app.toast(errorText(error));
      return;
    }
    if (!versions.length) {
      app.toast(state.stored ? EMPTY_WITH_LOCAL : EMPTY);
      return;
    }
    app.showModal(driveImportMarkup(versions));
    const form = $('#drive-import-form');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (state.busy || router.running) return;
      const chosen = $('#drive-import-version')?.value;
      const version = versions.find((entry) => entry.id === chosen) ?? versions[0];
      const field = $('#drive-master');
      const password = field.value;
      field.value = '';
      openFromFolder(form, version, password);
    });
    $('#drive-master')?.focus();
  }

  function openFromFolder(form, version, password) {
    return app.runExclusive((run) => openVersion(run, form, version, password));
  }

  async function openVersion(run, form, version, password) {
    const submit = form.querySelector('button[type="submit"]');
    app.beginAdopting();
    submit.disabled = true;
    try {
      const raw = validateEnvelope(version.envelope);
      const opened = await unlockVault(raw, password);
      if (run.moved()) return;
      app.holdRemoteSession({ key: opened.key, envelope: raw, entries: opened.entries, demo: false }, run);
      const reply = await invoke('drive_sync', { sessionId: opened.key, canPull: true, choice: `import:${version.id}` });
      if (run.moved()) return;
      await cloudChanged(reply?.envelope ?? raw);
      if (run.moved()) return;
      // Taken over: the dialog's closing no longer drops the vault.
      app.endAdopting();
      app.closeModal();
      router.status(shownReply(reply));
      app.toast(OPENED_FROM_FOLDER);
    } catch (error) {
      if (run.moved()) return;
      if (state.remoteSession) {
        app.lock(TAKE_OVER_STOPPED);
      } else {
        const line = $('#drive-import-error');
        if (line) line.textContent = errorText(error);
      }
    } finally {
      app.endAdopting();
      run.idle();
      if (submit.isConnected) submit.disabled = false;
    }
  }

  return {
    router,
    cloudChanged,
    showSync: showDriveSettings,
    showDriveSettings,
    renderDriveVersions,
    loadDriveDevices,
    showDriveImport,
  };
}
