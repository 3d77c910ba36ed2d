// The setup screen: shown while no vault is stored. It never writes a vault by itself; the form
// appears only after the user chose to make one.
import { esc } from './markup.mjs';
import { icon } from './icons.mjs';

export const ROOM_LABEL = 'Klassieke werkkamer met een warme bureaulamp en oude kluis';

const HEADINGS = {
  welcome: ['Welkom bij Vesmar.', 'Open je kluis of begin met een nieuwe.'],
  open: ['Je kluis openen.', 'Open dezelfde kluis als op je andere apparaten.'],
  create: ['Een nieuwe kluis.', 'Kies een hoofdwachtwoord voor je nieuwe kluis.'],
};

const disabled = (off) => (off ? ' disabled' : '');

const errorLine = (error) => (error ? `<p class="form-error" role="alert">${esc(error)}</p>` : '');

// The eye button beside a secret field. Its pressed state says whether the field shows its value (the
// look follows it); its label says what a press does. The entry forms keep it out of the Tab order,
// so that Tab goes on from the password to the next field; there Alt+F8 in the field does the same.
export const eyeButton = (input, label, { tabbable = true } = {}) =>
  `<button class="icon-button" type="button" data-action="toggle-input" data-input="${input}" aria-label="${esc(label)}" ` +
  `aria-pressed="false"${tabbable ? '' : ' tabindex="-1"'}>${icon('eye')}</button>`;

// Shows or hides the value of `input`, and sets its eye button (if any) to match.
export function showSecret(input, button, shown) {
  input.type = shown ? 'text' : 'password';
  if (!button) return;
  button.setAttribute('aria-pressed', String(shown));
  button.setAttribute('aria-label', shown ? 'Waarde verbergen' : 'Waarde tonen');
}

// The master-password field of an entry form, with the keyboard's way to its eye button.
export const masterInput = ({ autocomplete, minLength = 0, placeholder }) =>
  `<input id="master" type="password" autocomplete="${autocomplete}" required maxlength="4096"` +
  `${minLength ? ` minlength="${minLength}"` : ''} placeholder="${esc(placeholder)}" aria-keyshortcuts="Alt+F8">` +
  eyeButton('master', 'Hoofdwachtwoord tonen', { tabbable: false });

function welcome({ ready, error }) {
  return (
    '<div class="setup-actions">' +
    `<button class="button primary" type="button" data-action="setup-existing"${disabled(!ready)}>${icon('shield')}<span>Mijn kluis openen</span></button>` +
    `<button class="text-button setup-create-link" type="button" data-action="setup-create"${disabled(!ready || error)}>Een nieuwe kluis maken</button>` +
    `</div>${errorLine(error)}`
  );
}

function open({ ready, error }) {
  return (
    '<div class="setup-actions">' +
    `<button class="button primary" type="button" data-action="setup-drive"${disabled(!ready)}>${icon('devices')}<span>Via iCloud Drive</span></button>` +
    `<button class="button" type="button" data-action="restore"${disabled(!ready)}>${icon('download')}<span>Back-up openen</span></button>` +
    '<details class="setup-more"><summary>Meer mogelijkheden</summary>' +
    '<button class="text-button" type="button" data-action="demo">Eerst rustig rondkijken</button>' +
    '<button class="text-button" type="button" data-action="sync">Apparaten en synchronisatie</button>' +
    `</details></div>${errorLine(error)}`
  );
}

function create({ ready, error }) {
  return (
    '<form id="auth-form">' +
    '<label for="master">Kies een hoofdwachtwoord</label>' +
    '<div class="password-input">' +
    `${masterInput({ autocomplete: 'new-password', minLength: 12, placeholder: 'Minimaal 12 tekens' })}</div>` +
    '<label for="confirm-master">Herhaal je hoofdwachtwoord</label>' +
    '<input id="confirm-master" type="password" autocomplete="new-password" required maxlength="4096" placeholder="Nog één keer">' +
    '<p class="input-hint">Minimaal 12 tekens. Gebruik een wachtzin die je goed kunt onthouden.</p>' +
    `<p id="auth-error" class="form-error" role="alert">${esc(error)}</p>` +
    `<button class="button primary auth-submit" type="submit"${disabled(!ready || error)}><span>Mijn kluis maken</span>${icon('arrow')}</button>` +
    '</form>'
  );
}

const STEPS = { welcome, open, create };

export function setupEntryMarkup({ brand, step, version, ready, error }) {
  const name = Object.prototype.hasOwnProperty.call(STEPS, step) ? step : 'welcome';
  const [heading, intro] = HEADINGS[name];
  const back = name === 'welcome' ? '' : '<button class="text-button setup-back" type="button" data-action="setup-back">← Terug</button>';
  const about = version
    ? `Over Vesmar <span aria-hidden="true">·</span> ${esc(version)}`
    : 'Over Vesmar';
  return (
    '<main class="auth-layout phone-unlock setup-entry">' +
    '<section class="auth-main">' +
    `<div class="brand">${brand}</div>` +
    '<div class="auth-content">' +
    `<h1>${heading}</h1><p class="auth-intro">${intro}</p>` +
    `${STEPS[name]({ ready, error: error || '' })}${back}` +
    '</div>' +
    '<footer class="setup-footer">' +
    '<button class="text-button" type="button" data-action="language">English / Nederlands</button>' +
    `<button class="text-button" type="button" data-action="about">${about}</button>` +
    '</footer>' +
    '</section>' +
    `<aside class="auth-room" aria-label="${ROOM_LABEL}"></aside>` +
    '</main>'
  );
}
