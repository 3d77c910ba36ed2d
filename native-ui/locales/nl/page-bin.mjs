// @ts-check
// The bin: moving, undoing, restoring, deleting for good and the clean-up after unlocking.
import { esc, errorText } from './markup.mjs';
import { icon } from './icons.mjs';
import { moveToTrash, restoreFromTrash, removeForGood, emptyTrash, purgeExpired } from './trash.mjs';
import { state, features, $, toast, allEntries, entries, binned, binReady } from './page-state.mjs';
import { showModal, closeModal, persist, persistFull } from './page-session.mjs';
import { renderShell } from './page-workspace.mjs';

const NOT_SAVED_YET = 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.';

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
