// @ts-check
// The entry screens' actions and the page's one click handler: every button names its action, and
// later screens add theirs to the same table.
import { invoke } from './native.mjs';
import { errorText } from './markup.mjs';
import { settingsDialogs } from './settings.mjs';
import { state, features, $, toast, epochGuard, moveEpoch, runExclusive } from './page-state.mjs';
import { renderAuth, openDemo, systemFile, lock, showModal, closeModal } from './page-session.mjs';
import { showSecret } from './setup-entry.mjs';

function setupStep(step) {
  state.setupStep = step;
  renderAuth();
}

export async function openSetupDrive(chooseFolder = true) {
  if (state.busy || state.session) return;
  const guard = epochGuard();
  if (chooseFolder || !state.drive?.configured) {
    const answer = await systemFile('choose_drive_folder', {});
    if (guard.moved() || answer?.cancelled) return;
    state.drive = answer;
  }
  if (guard.current()) features.drive?.showDriveImport();
}

// Every native session ends before the password form shows; the new epoch drops whatever an earlier
// session's flow still learns.
export async function showPasswordUnlock() {
  if (!state.stored || state.session || state.adopting) return;
  const shown = await runExclusive(
    async () => {
      moveEpoch();
      const guard = epochGuard();
      state.unlockPassword = true;
      try {
        await invoke('lock_sessions', {});
      } catch {
        if (guard.current()) {
          state.storageError = 'De ontgrendeling kon niet worden gestopt. Sluit Vesmar en open de app opnieuw.';
        }
      }
      return guard.current();
    },
    { sync: 'ignore' },
  );
  if (!shown) return;
  renderAuth();
  $('#master')?.focus();
}

function toggleInput(button) {
  const input = /** @type {HTMLInputElement | null} */ (document.getElementById(button.dataset.input));
  if (input) showSecret(input, button, input.type !== 'text');
}

const settings = settingsDialogs({ state, lock, showModal, closeModal, toast, runExclusive });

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
  demo: () => openDemo(),
  'own-vault': () => (state.session?.demo ? lock('') : undefined),
  language: () => settings.showLanguage(),
  about: () => settings.showAbout(),
  'privacy-policy': () => settings.showPrivacy(),
  sync: () => features.drive.showSync(),
};

export const hasAction = (name) => Object.prototype.hasOwnProperty.call(actions, name);

// Later screens add their actions here.
export function registerActions(more) {
  Object.assign(actions, more);
}

// Later screens handle the list buttons here.
export const listButtons = { filter: null, typeFilter: null, item: null };

// The list row a pointer went down on, and where. A list drawn anew, or still sliding in, can take the
// row away from under a pointer that does not move; the click then goes to what held the row and
// would be lost, though the row meant is plain.
let press = null;
const STILL_PX = 4;

export function onPress(event) {
  const row = event.target instanceof Element ? event.target.closest('#app button[data-item]') : null;
  press = row && event.isTrusted ? { item: row.dataset.item, x: event.clientX, y: event.clientY } : null;
}

// The button a click is for: the one it landed on, or the row pressed when the click landed beside
// every button of the page with the pointer where it went down. A pointer moved away lets a press go,
// as everywhere.
function clickedButton(event) {
  const pressed = press;
  press = null;
  const target = event.target instanceof Element ? event.target : null;
  const button = target?.closest('button') ?? null;
  if (button || !pressed || !event.isTrusted || !target?.closest('#app') || $('#modal')?.open) return button;
  if (Math.abs(event.clientX - pressed.x) > STILL_PX || Math.abs(event.clientY - pressed.y) > STILL_PX) return null;
  return [.../** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll('#app button[data-item]'))].find((row) => row.dataset.item === pressed.item) ?? null;
}

export async function onClick(event) {
  const button = clickedButton(event);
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

