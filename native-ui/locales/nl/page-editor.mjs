// @ts-check
// The item editor, with its encrypted draft kept while it is open, and the password generator.
import { invoke } from './native.mjs';
import { generatePassword } from './vault.mjs';
import { icon } from './icons.mjs';
import { openItemEditor } from './item-editor.mjs';
import { DraftWriter, recoveredOriginal } from './editor-drafts.mjs';
import { isTrashed } from './trash.mjs';
import { state, activeEditor, setActiveEditor, $, setText, toast, entries, ownVault, epochGuard } from './page-state.mjs';
import { showModal, closeModal, persist, systemFile } from './page-session.mjs';
import { current, renderShell } from './page-workspace.mjs';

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
  const { moved } = epochGuard(session);
  const editor = { writer: null, view: null };
  // The callbacks of a writer whose editor has gone write into no other editor. A line already showing
  // its text is left alone: every kept draft says the same, and a new text would restyle the dialog and
  // repaint the page behind it at each key.
  const line = (selector, text) => {
    const element = activeEditor === editor ? $('#modal').querySelector(selector) : null;
    if (element && element.textContent !== text) element.textContent = text;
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
  setActiveEditor(editor);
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
  const sameEpoch = epochGuard();
  let answer;
  try {
    answer = await invoke('read_draft', { sessionId: session.key });
  } catch {
    if (sameEpoch.current()) toast(DRAFT_NOT_OPENED);
    return;
  }
  if (sameEpoch.moved() || state.session !== session || activeEditor || $('#modal').open || !answer) return;
  showEditor(false, answer);
}

export function showGenerator() {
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

export function regenerate() {
  const output = $('#generated-password');
  if (!output) return;
  const length = Number($('#password-length').value);
  output.textContent = generatePassword(length, { numbers: $('#include-numbers').checked, symbols: $('#include-symbols').checked });
  setText('#length-value', `${length} tekens`);
}

export function generateInto(button) {
  const input = /** @type {HTMLInputElement | null} */ (document.getElementById(button.dataset.input));
  if (!input) return;
  input.value = generatePassword();
  input.dispatchEvent(new Event('input', { bubbles: true }));
  toast('Nieuw wachtwoord gemaakt. Sla het item op om het te bewaren.');
}
