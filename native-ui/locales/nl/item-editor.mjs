// The item editor, in the page's one dialog: the type picker for a new item, then the form of the
// chosen type with extra fields, notes, a favourite mark and one picture. It edits a deep copy, so the
// open vault's items never change in place, and hands every state of the form on as a snapshot.
import { esc } from './markup.mjs';
import { icon } from './icons.mjs';
import { typeIcon } from './antique-icons.mjs';
import { getType } from './types.mjs';
import { showTypePicker } from './type-picker.mjs';

const MAX_EXTRA_FIELDS = 20;
const NOT_SAVED = 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.';

const isBlank = (text) => !String(text ?? '').trim();
const messageOf = (error) => (error instanceof Error ? error.message : String(error ?? ''));
const saveLabel = () => `${icon('check')}<span>Item opslaan</span>`;

// A line typed into gets its inner shadow from four thin strips laid along its edges (antique.css),
// not from its own box: a blurred shadow on the field is drawn again in full with every key, where
// the strips lie outside the part of the field that a key draws again.
function shadedInput(input) {
  return `<div class="field-frame">${input}<span class="input-shade" aria-hidden="true"><i></i><i></i><i></i><i></i></span></div>`;
}

function fieldControl(definition, value) {
  const id = `entry-${definition.key}`;
  const common = `id="${esc(id)}" name="${esc(definition.key)}" maxlength="${definition.max}"`;
  const placeholder = definition.placeholder ? ` placeholder="${esc(definition.placeholder)}"` : '';
  let control;
  if (definition.multiline) {
    control =
      `<textarea ${common} rows="3" autocomplete="off"${placeholder}>${esc(value)}</textarea>` +
      '<p class="input-hint">Zichtbaar tijdens bewerken; versleuteld na opslaan.</p>';
  } else {
    const type = definition.secret ? 'password' : (definition.input ?? 'text');
    const input =
      `<input ${common} type="${type}" autocomplete="${definition.secret ? 'new-password' : 'off'}" ` +
      `value="${esc(value)}"${placeholder}>`;
    control = definition.secret
      ? `<div class="password-input">${input}` +
        `<button class="icon-button" type="button" data-action="toggle-input" data-input="${esc(id)}" ` +
        `aria-label="${esc(definition.label)} tonen">${icon('eye')}</button>` +
        (definition.generate
          ? `<button class="icon-button" type="button" data-action="generate-input" data-input="${esc(id)}" ` +
            `aria-label="Nieuw wachtwoord maken">${icon('refresh')}</button>`
          : '') +
        '</div>'
      : shadedInput(input);
  }
  return `<div class="editor-field"><label for="${esc(id)}">${esc(definition.label)}</label>${control}</div>`;
}

function extraRow(extra, position) {
  const id = esc(extra.id);
  const secret = extra.secret;
  const valueId = `extra-value-${id}`;
  const buttons = secret
    ? `<button class="icon-button" type="button" data-action="toggle-input" data-input="${valueId}" ` +
      `aria-label="Extra wachtwoord ${position} tonen">${icon('eye')}</button>` +
      `<button class="icon-button" type="button" data-action="generate-input" data-input="${valueId}" ` +
      `aria-label="Extra wachtwoord ${position} genereren">${icon('refresh')}</button>`
    : '';
  return (
    `<div class="custom-field" data-extra-field="${id}"><div class="custom-field-heading">` +
    shadedInput(
      `<input data-extra-label id="extra-label-${id}" type="text" aria-label="Naam extra veld ${position}" maxlength="80" ` +
        `placeholder="Bijv. TV-code" value="${esc(extra.label)}">`,
    ) +
    `<select data-extra-kind aria-label="Soort extra veld ${position}">` +
    `<option value="text"${secret ? '' : ' selected'}>Tekst</option>` +
    `<option value="password"${secret ? ' selected' : ''}>Wachtwoord</option></select>` +
    `<button class="icon-button" type="button" data-extra-remove="${id}" aria-label="Extra veld ${position} verwijderen">${icon('trash')}</button>` +
    '</div><div class="password-input">' +
    `<input data-extra-value id="${valueId}" type="${secret ? 'password' : 'text'}" aria-label="Waarde extra veld ${position}" ` +
    `maxlength="10000" autocomplete="${secret ? 'new-password' : 'off'}" placeholder="Waarde" value="${esc(extra.value)}">` +
    `${buttons}</div></div>`
  );
}

function extraFieldsMarkup(extras) {
  return (
    '<div class="extra-fields-heading"><h3>Extra velden</h3>' +
    `<button class="text-button" id="add-extra-field" type="button"${extras.length >= MAX_EXTRA_FIELDS ? ' disabled' : ''}>` +
    `${icon('plus')}<span>Veld toevoegen</span></button></div>` +
    `<div class="extra-fields-list">${extras.map((extra, index) => extraRow(extra, index + 1)).join('')}</div>`
  );
}

function imageSectionMarkup(image, offered) {
  const preview = image
    ? `<img class="editor-image-preview" src="data:image/jpeg;base64,${esc(image.data)}" alt="Bijlage bij dit item">`
    : '';
  const buttons = offered
    ? '<div class="image-actions">' +
      `<button class="button" id="choose-record-image" type="button">${icon('plus')}<span>${image ? 'Vervangen' : 'Afbeelding toevoegen'}</span></button>` +
      (image ? '<button class="text-button" id="remove-record-image" type="button">Verwijderen</button>' : '') +
      '</div>'
    : '';
  return (
    '<section class="editor-image"><span class="editor-image-label">Afbeelding of screenshot</span>' +
    preview +
    buttons +
    '<p class="input-hint">Eén afbeelding per item. Wordt versleuteld bewaard, gesynchroniseerd en opgenomen in je Vesmar-back-up.</p>' +
    '<p class="form-error" id="image-error" role="alert"></p></section>'
  );
}

function formMarkup({ draft, type, editing, pictures, recoveryMessage }) {
  const notice = recoveryMessage ? `<p class="draft-notice" role="status">${esc(recoveryMessage)}</p>` : '';
  const moreOpen = draft.type === 'note' || Boolean(draft.notes) || Boolean(draft.image);
  const fieldsMarkup = type.fields
    .map((definition) => fieldControl(definition, definition.core ? draft[definition.key] : draft.fields[definition.key]))
    .join('');
  return (
    '<div class="modal-heading"><div><p class="eyebrow">JE PERSOONLIJKE ARCHIEF</p>' +
    `<h2 id="modal-title">${editing ? 'Item bewerken' : 'Nieuw item'}</h2></div>` +
    `<button class="icon-button" type="button" data-action="close-modal" aria-label="Concept verwerpen en sluiten">${icon('close')}</button></div>` +
    notice +
    `<div class="selected-type-plaque">${typeIcon(draft.type)}<div><p class="eyebrow">GEKOZEN LADE</p>` +
    `<strong>${esc(type.label)}</strong><p>${esc(type.description)}</p></div>` +
    (editing ? '' : '<button class="text-button type-change" type="button">Andere lade</button>') +
    '</div>' +
    '<form id="entry-form" autocomplete="off">' +
    '<div id="type-fields"><div class="editor-field editor-title-field"><label for="entry-title">Naam</label>' +
    shadedInput(`<input id="entry-title" name="title" type="text" maxlength="100" required placeholder="Een herkenbare naam" value="${esc(draft.title)}">`) +
    '</div>' +
    `${fieldsMarkup}</div>` +
    '<section class="editor-extra-fields" id="extra-fields"></section>' +
    `<details class="editor-more"${moreOpen ? ' open' : ''}><summary>${pictures ? 'Aantekeningen en afbeelding' : 'Aantekeningen'}</summary>` +
    '<div class="editor-bottom-grid"><div class="editor-field"><label for="entry-notes">Aantekeningen</label>' +
    '<textarea id="entry-notes" name="notes" maxlength="10000" rows="3" placeholder="Wat wil je hier nog bij onthouden?">' +
    `${esc(draft.notes)}</textarea></div>` +
    (pictures || draft.image ? imageSectionMarkup(draft.image, pictures) : '') +
    '</div></details>' +
    `<label class="checkbox-row"><input type="checkbox" name="favorite"${draft.favorite ? ' checked' : ''}><span>Bewaren bij favorieten</span></label>` +
    '<p class="form-error" id="editor-error" role="alert"></p>' +
    '<div class="modal-footer editor-footer"><p class="draft-save-status input-hint" role="status"></p>' +
    `<button class="button" type="button" data-action="close-modal">${pictures ? 'Concept verwerpen' : 'Annuleren'}</button>` +
    `<button class="button primary" id="save-entry" type="submit">${saveLabel()}</button></div>` +
    '</form>'
  );
}

// The notes and picture section lies at the end of the form, below the fold of a long type, and the
// editor's footer sticks to the dialog's bottom edge over it: when the user opens it, the dialog scrolls
// until the section's end clears the footer, never so far that its summary leaves the top. Only the
// user's opening counts (a section drawn open fires its toggle too, and the form then starts at the top).
function revealOpenedMore(modal) {
  const more = modal.querySelector('.editor-more');
  if (!more) return;
  let opening = false;
  more.querySelector('summary').addEventListener('click', () => {
    opening = !more.open;
  });
  more.addEventListener('toggle', () => {
    if (!opening || !more.open) return;
    opening = false;
    const view = modal.getBoundingClientRect();
    const footer = modal.querySelector('.editor-footer');
    const sticky = footer && getComputedStyle(footer).position === 'sticky';
    const edge = sticky ? footer.getBoundingClientRect().top : view.bottom;
    const box = more.getBoundingClientRect();
    const under = box.bottom - edge;
    const room = box.top - view.top;
    if (under > 0 && room > 0) modal.scrollTop += Math.min(under, room);
  });
}

export function openItemEditor({
  modal,
  original = null,
  snapshot = null,
  generatePassword,
  onSave,
  onDraft = () => {},
  chooseImage = null,
  recoveryMessage = '',
}) {
  const start = snapshot ? structuredClone(snapshot.draft) : original ? structuredClone(original) : null;
  const draft = start ?? {
    title: '',
    username: '',
    password: generatePassword(),
    url: '',
    notes: '',
    favorite: false,
    type: 'login',
    fields: {},
  };
  draft.type ??= 'login';
  draft.fields ??= {};
  draft.extraFields ??= [];
  let hasChosen = snapshot ? Boolean(snapshot.chosen) : Boolean(original);
  let saving = false;
  let picking = false;
  const remembered = new Map([[draft.type, { ...draft.fields }]]);
  const pictures = typeof chooseImage === 'function';
  const editing = Boolean(original);

  const form = () => modal.querySelector('#entry-form');

  function capture() {
    const current = form();
    if (!current) return;
    draft.title = current.elements.title.value;
    draft.notes = current.elements.notes.value;
    draft.favorite = current.elements.favorite.checked;
    for (const definition of getType(draft.type).fields) {
      const input = current.querySelector(`#entry-${definition.key}`);
      if (!input) continue;
      if (definition.core) draft[definition.key] = input.value;
      else draft.fields[definition.key] = input.value;
    }
    draft.extraFields = [...current.querySelectorAll('[data-extra-field]')].map((row) => ({
      id: row.dataset.extraField,
      label: row.querySelector('[data-extra-label]').value,
      value: row.querySelector('[data-extra-value]').value,
      secret: row.querySelector('[data-extra-kind]').value === 'password',
    }));
    remembered.set(draft.type, { ...draft.fields });
  }

  function snapshotNow() {
    capture();
    return {
      draft: structuredClone(draft),
      originalId: original?.id ?? null,
      originalUpdatedAt: original?.updatedAt ?? null,
      chosen: hasChosen,
    };
  }

  const changed = () => onDraft(snapshotNow());

  function choose() {
    capture();
    showTypePicker({
      modal,
      selected: hasChosen ? draft.type : null,
      onSelect(key) {
        if (!getType(key)) return;
        draft.type = key;
        draft.fields = { ...(remembered.get(key) ?? {}) };
        hasChosen = true;
        showForm();
      },
    });
    changed();
  }

  function drawExtras(focus = null) {
    const section = modal.querySelector('#extra-fields');
    section.innerHTML = extraFieldsMarkup(draft.extraFields);
    if (focus) section.querySelector(focus)?.focus({ preventScroll: false });
  }

  function onExtrasClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest('#add-extra-field')) {
      capture();
      if (draft.extraFields.length >= MAX_EXTRA_FIELDS) return;
      const extra = { id: crypto.randomUUID(), label: '', value: '', secret: false };
      draft.extraFields.push(extra);
      drawExtras(`#extra-label-${CSS.escape(extra.id)}`);
      changed();
      return;
    }
    const remove = target?.closest('[data-extra-remove]');
    if (remove) {
      capture();
      draft.extraFields = draft.extraFields.filter((extra) => extra.id !== remove.dataset.extraRemove);
      drawExtras();
      changed();
    }
  }

  function onExtrasChange(event) {
    const select = event.target instanceof Element ? event.target.closest('[data-extra-kind]') : null;
    if (!select) return;
    const id = select.closest('[data-extra-field]').dataset.extraField;
    capture();
    drawExtras(`#extra-value-${CSS.escape(id)}`);
    changed();
  }

  async function choosePicture() {
    if (picking) return;
    const current = form();
    picking = true;
    const button = modal.querySelector('#choose-record-image');
    if (button) button.disabled = true;
    capture();
    try {
      const image = await chooseImage();
      if (!current.isConnected) return;
      if (image) {
        draft.image = image;
        showForm('#choose-record-image', true);
      }
    } catch (error) {
      const line = current.isConnected ? modal.querySelector('#image-error') : null;
      if (line) line.textContent = messageOf(error);
    } finally {
      picking = false;
      const again = modal.querySelector('#choose-record-image');
      if (again) again.disabled = false;
    }
  }

  function removePicture() {
    capture();
    delete draft.image;
    showForm('#choose-record-image', true);
  }

  async function save(event) {
    event.preventDefault();
    if (saving || picking) return;
    changed();
    const current = form();
    const error = current.querySelector('#editor-error');
    const title = draft.title.trim();
    if (!title) {
      error.textContent = 'Geef dit item een herkenbare naam.';
      return;
    }
    const extras = draft.extraFields.filter((extra) => !(isBlank(extra.label) && extra.value === ''));
    if (extras.some((extra) => isBlank(extra.label))) {
      error.textContent = 'Geef elk extra veld een naam, bijvoorbeeld TV-code.';
      return;
    }
    const now = new Date().toISOString();
    const item = {
      ...structuredClone(draft),
      id: original?.id ?? crypto.randomUUID(),
      title,
      createdAt: original?.createdAt ?? now,
      updatedAt: now,
      extraFields: extras.map((extra) => ({ ...extra, label: extra.label.trim() })),
    };
    saving = true;
    const button = current.querySelector('#save-entry');
    button.disabled = true;
    button.textContent = 'Veilig opbergen…';
    try {
      const saved = await onSave(item);
      if (!saved && current.isConnected) error.textContent = NOT_SAVED;
    } catch (failure) {
      if (current.isConnected) error.textContent = messageOf(failure);
    } finally {
      saving = false;
      if (button.isConnected) {
        button.disabled = false;
        button.innerHTML = saveLabel();
      }
    }
  }

  function showForm(focus = '#entry-title', keepScroll = false) {
    const scroll = modal.scrollTop;
    modal.classList.remove('type-picker-open');
    modal.classList.add('item-editor-open');
    modal.innerHTML = formMarkup({ draft, type: getType(draft.type), editing, pictures, recoveryMessage });
    const current = form();
    drawExtras();
    current.addEventListener('input', changed);
    current.addEventListener('change', changed);
    current.addEventListener('submit', save);
    const extras = modal.querySelector('#extra-fields');
    extras.addEventListener('click', onExtrasClick);
    extras.addEventListener('change', onExtrasChange);
    modal.querySelector('.type-change')?.addEventListener('click', choose);
    modal.querySelector('#choose-record-image')?.addEventListener('click', choosePicture);
    modal.querySelector('#remove-record-image')?.addEventListener('click', removePicture);
    revealOpenedMore(modal);
    if (!modal.open) modal.showModal();
    modal.scrollTop = keepScroll ? scroll : 0;
    modal.querySelector(focus)?.focus({ preventScroll: true });
    changed();
  }

  if (hasChosen) showForm();
  else choose();
  return { snapshot: snapshotNow };
}
