// The editor's draft on the native side: every state of the form goes there, sealed, one command at a
// time, so that an edit survives a lock, a crash or a closed window. Nothing of a draft is kept in the
// web view's own storage.

const copy = (value) => structuredClone(value);

export class DraftWriter {
  constructor({ id, sessionId, revision = 0, resumed = false, invoke, onError = () => {}, onSaved = () => {} }) {
    Object.assign(this, { id, sessionId, revision, invoke, onError, onSaved });
    this.started = Boolean(resumed);
    this.closed = false;
    this.running = null;
    this.pending = null;
    this.latest = null;
  }

  update(snapshot) {
    if (this.closed) return;
    // One copy serves both: neither is changed once taken, and a snapshot holding a picture is large.
    this.latest = copy(snapshot);
    this.pending = this.latest;
    if (!this.running) this.running = this.#send();
  }

  // The lock command stores this before it ends the session; its revision is above every one sent.
  checkpoint(snapshot = this.latest) {
    if (!snapshot) return null;
    this.revision += 1;
    return { id: this.id, sessionId: this.sessionId, revision: this.revision, snapshot: copy(snapshot) };
  }

  suspend() {
    this.closed = true;
    this.pending = null;
    this.latest = null;
  }

  // Sent after the call on its way has returned, so the discard is the writer's last word.
  async discard() {
    this.suspend();
    await this.running;
    await this.invoke('discard_draft', { id: this.id });
  }

  // There is no timer: snapshots given while a call is on its way replace each other, and the newest
  // goes as soon as the answer is in.
  async #send() {
    try {
      while (this.pending && !this.closed) {
        const snapshot = this.pending;
        this.pending = null;
        const command = this.started ? 'save_draft' : 'begin_draft';
        const revision = this.started ? (this.revision += 1) : 0;
        try {
          await this.invoke(command, { id: this.id, sessionId: this.sessionId, revision, snapshot });
        } catch (error) {
          if (!this.closed) this.onError(error);
          break;
        }
        this.started = true;
        if (!this.closed && !this.pending) this.onSaved();
      }
    } finally {
      this.running = null;
      if (this.pending && !this.closed) this.running = this.#send();
    }
  }
}

// The item a draft was made from, only when it is still exactly as the editor found it.
export function recoveredOriginal(snapshot, items) {
  const id = snapshot?.originalId;
  if (typeof id !== 'string') return null;
  return (
    items.find(
      (item) => item.id === id && typeof item.updatedAt === 'string' && item.updatedAt === snapshot.originalUpdatedAt,
    ) ?? null
  );
}
