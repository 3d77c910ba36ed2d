// The locked screen: a closed view first, then the master-password form.
import { esc } from './markup.mjs';
import { icon } from './icons.mjs';
import { ROOM_LABEL, masterInput } from './setup-entry.mjs';

const disabled = (off) => (off ? ' disabled' : '');

function closedView() {
  return (
    '<h1>Je kluis is veilig.</h1><p class="auth-intro">Je gegevens zijn vergrendeld.</p>' +
    `<button class="button primary auth-biometric" type="button" data-action="show-password">${icon('shield')}<span>Ontgrendel</span></button>`
  );
}

function passwordView({ message, storageError, ready }) {
  return (
    '<h1>Welkom terug.</h1><p class="auth-intro">Welkom terug in je persoonlijke kluis.</p>' +
    '<form id="auth-form">' +
    '<label for="master">Hoofdwachtwoord</label>' +
    `<div class="password-input">${masterInput({ autocomplete: 'current-password', placeholder: 'Je hoofdwachtwoord' })}</div>` +
    `<p id="auth-error" class="form-error" role="alert">${esc(message || storageError)}</p>` +
    `<button class="button primary auth-submit" type="submit"${disabled(!ready || storageError)}><span>Kluis openen</span>${icon('arrow')}</button>` +
    '</form>' +
    '<button class="text-button forgot-link" type="button" data-action="forgot-password">Hoofdwachtwoord vergeten?</button>'
  );
}

export function phoneUnlockMarkup({ brand, password, message, storageError, ready }) {
  return (
    '<main class="auth-layout phone-unlock">' +
    '<section class="auth-main">' +
    `<div class="brand">${brand}</div>` +
    `<div class="auth-content">${password ? passwordView({ message, storageError, ready }) : closedView()}</div>` +
    '<footer class="setup-footer">' +
    '<button class="text-button" type="button" data-action="about">Over Vesmar</button>' +
    '<button class="text-button" type="button" data-action="language">English / Nederlands</button>' +
    '</footer>' +
    '</section>' +
    `<aside class="auth-room" aria-label="${ROOM_LABEL}"></aside>` +
    '</main>'
  );
}
