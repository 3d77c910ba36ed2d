// The least a page can do for each step the benchmarks time: it sends the commands the program's page
// sends for that step, with arguments of the same shape built from the same vault, takes their replies
// apart as the bridge does, and ends the step with one frame that repaints the whole window. The driver
// calls these through the probe and reads each step's time on the page's clock.
const bridge = window.__VESMAR_BRIDGE__;
const sheet = document.querySelector('#sheet');
const held = { record: null, opened: null };

// The step's frame: the whole window in its other colour, and the task after that frame.
const frame = () =>
  new Promise((resolve) => {
    sheet.classList.toggle('turned');
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });

async function timed(step) {
  const start = performance.now();
  await step();
  await frame();
  return performance.now() - start;
}

// The unlock: the record read, the vault opened with the password, then the draft, the record again and
// the privacy cover's readiness, as the page asks for them before it shows the workspace.
async function unlock(passphrase) {
  return timed(async () => {
    held.record = await bridge.invoke('read_record', {});
    held.opened = await bridge.invoke('unlock_vault', { raw: held.record.envelope, passphrase });
    const sessionId = held.opened.key;
    await Promise.all([
      bridge.invoke('read_draft', { sessionId }),
      bridge.invoke('read_record', {}),
      bridge.invoke('privacy_ready', { sessionId, animate: true }),
    ]);
  });
}

// A draft as the editor keeps it, so that the save has one to discard.
async function draft(snapshot) {
  const sessionId = held.opened.key;
  const id = crypto.randomUUID();
  await bridge.invoke('begin_draft', { id, sessionId, revision: 0, snapshot });
  return id;
}

// A save from the editor: the draft's last state, the items sealed, the record written, read again for
// the folder status, the draft discarded and the cover's readiness.
async function save(id, snapshot, title) {
  const sessionId = held.opened.key;
  const entries = held.opened.entries.map((item, index) => (index === 0 ? { ...item, title } : item));
  return timed(async () => {
    await bridge.invoke('save_draft', { id, sessionId, revision: 1, snapshot });
    const base = held.record.envelope;
    const envelope = await bridge.invoke('encrypt_entries', { sessionId, kdf: base.kdf, entries, base });
    await bridge.invoke('write_record', { record: { envelope, meta: held.record.meta, archives: [] }, expectedData: base.data });
    held.record = await bridge.invoke('read_record', {});
    held.opened.entries = entries;
    await bridge.invoke('discard_draft', { id });
    await bridge.invoke('privacy_ready', { sessionId, animate: false });
  });
}

// One tiny request with the text the program's page sends, from its send to its reply.
async function tiny(command, args) {
  const start = performance.now();
  await bridge.invoke(command, args);
  return performance.now() - start;
}

// A step that starts on the next Return, as the program's unlock does; its time lands in `last`.
const armed = { step: null, last: null };
function arm(step) {
  armed.last = null;
  armed.step = step;
}
document.addEventListener('keydown', async (event) => {
  if (event.key !== 'Enter' || !armed.step) return;
  const step = armed.step;
  armed.step = null;
  armed.last = await step();
});

window.__floor = Object.freeze({ unlock, draft, save, tiny, frame, held, arm, last: () => armed.last });
