// @ts-check
// The sync status while no folder is connected. Earlier editions synchronised through an online
// service; a record they left behind still says so in `meta.enabled`, and for such a record the page
// asks that service once per run, which on this edition always answers that it is switched off.
// Nothing here writes: the record and the local vault stay as they are.

const LOCAL = 'Alleen dit apparaat';
const PAUSED = 'Synchronisatie gepauzeerd';
const CHECKING = 'Even bijwerken…';
const NOT_UPDATED = 'Niet bijgewerkt — lokale kopie bewaard';

const messageOf = (error) => (error instanceof Error ? error.message : String(error ?? ''));

/**
 * storage: reads the vault record; transport: asks the former service; onStatus: shows a status.
 * @typedef {object} VaultSyncParts
 * @property {() => Promise<any>} storage
 * @property {() => Promise<unknown>} transport
 * @property {(status: { kind: string, label: string, detail: string }) => void} [onStatus]
 */

export class VaultSync {
  /** @param {VaultSyncParts} parts */
  constructor({ storage, transport, onStatus }) {
    this.storage = storage;
    this.transport = transport;
    this.onStatus = onStatus;
    this.running = false;
    this.rerun = false;
    this.state = { kind: 'local', label: LOCAL, detail: '' };
  }

  status(kind, label, detail = '') {
    this.state = { kind, label, detail };
    this.onStatus?.(this.state);
    return this.state;
  }

  // One run at a time; a run asked for meanwhile is remembered once and follows right after.
  async run() {
    if (this.running) {
      this.rerun = true;
      return this.state;
    }
    this.running = true;
    this.rerun = false;
    try {
      const meta = (await this.storage())?.meta;
      if (meta?.drivePaused === true) return this.status('local', PAUSED);
      if (meta?.enabled !== true) return this.status('local', LOCAL);
      this.status('syncing', CHECKING);
      await this.transport();
      return this.status('local', LOCAL);
    } catch (error) {
      return this.status('offline', NOT_UPDATED, messageOf(error));
    } finally {
      this.running = false;
      if (this.rerun) {
        this.rerun = false;
        queueMicrotask(() => this.run());
      }
    }
  }
}
