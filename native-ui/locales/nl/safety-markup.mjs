// Notices about what keeps the user's items safe: the banner above an item in the bin, and the
// recovery key's screens: the key shown once, the screen for a lost master password and the sheet
// that a print of the page holds.
import { esc } from './markup.mjs';
import { daysLeft, daysLeftText } from './trash.mjs';
import { closeButton } from './about.mjs';
import { KIT_ADVICE, KIT_TITLE, KIT_WHY, keyRows } from './recovery.mjs';
import { eyeButton } from './setup-entry.mjs';

export function binBannerMarkup({ item, now = Date.now(), format = (text) => text }) {
  let when = '';
  try {
    when = format(item.deletedAt);
  } catch {
    // A date that cannot be written leaves the line without it.
  }
  return (
    '<div class="bin-banner"><div class="bin-banner-text"><strong>In Recent verwijderd</strong>' +
    `<span>Verwijderd op ${esc(when)} · ${daysLeftText(daysLeft(item, now))}</span></div>` +
    '<div class="bin-banner-actions">' +
    '<button class="button primary" type="button" data-action="bin-restore">Terugzetten</button>' +
    '<button class="button danger" type="button" data-action="bin-delete">Definitief verwijderen</button>' +
    '</div></div>'
  );
}

// A dialog heading with its small engraved line above the title.
export const eyebrowHeading = (eyebrow, title) =>
  `<div class="modal-heading"><div><p class="eyebrow">${esc(eyebrow)}</p><h2 id="modal-title">${esc(title)}</h2></div>${closeButton()}</div>`;

// The key as three rows of three groups, as the sheet prints it: a row never breaks, and the hyphen
// between two rows is kept in the text (the key reads whole) but not drawn, so that no line ends in one.
const keyScreenRows = (key) =>
  keyRows(key)
    .map((row) => `<span class="recovery-key-row">${esc(row)}</span>`)
    .join('<span class="recovery-key-joint">-</span>');

// The new key, shown once. There is deliberately no copy button: a clipboard outlives the dialog and
// may hand the key to a clipboard manager; the key is written down or printed.
export function recoveryKeyMarkup({ key, canPrint }) {
  const print = canPrint ? '<button class="button" type="button" id="recovery-print">Afdrukken</button>' : '';
  return (
    eyebrowHeading('JE ZIET HEM MAAR ÉÉN KEER', 'Bewaar deze sleutel') +
    '<p>Schrijf hem op of druk hem af en bewaar het papier ver van je apparaten. Zet hem niet in Vesmar, niet in een e-mail en niet als foto in de cloud.</p>' +
    `<div id="recovery-key" class="recovery-key" translate="no">${keyScreenRows(key)}</div>` +
    `<div class="recovery-actions">${print}</div>` +
    '<label for="recovery-confirm">Om te laten zien dat je hem hebt bewaard: typ de laatste vier tekens.</label>' +
    '<input id="recovery-confirm" autocomplete="off" autocapitalize="characters" spellcheck="false" maxlength="4" placeholder="XXXX">' +
    '<p id="recovery-error" class="form-error" role="alert"></p>' +
    '<div class="modal-footer"><button class="button primary" type="button" id="recovery-done" disabled>Ik heb hem bewaard</button></div>'
  );
}

// The screen behind "Hoofdwachtwoord vergeten?". Without a recovery wrap there is nothing to type a
// key into: the screen says so and only closes. `notice` is the rotation notice of the credential flow.
export function recoverMarkup({ hasRecovery, notice }) {
  const heading = eyebrowHeading('HERSTELSLEUTEL', 'Hoofdwachtwoord vergeten?');
  if (!hasRecovery) {
    return (
      heading +
      '<div class="about-copy">' +
      '<p>Er is voor deze kluis geen herstelsleutel ingesteld, dus zonder je hoofdwachtwoord kan hij niet worden geopend.</p>' +
      '<p>Probeer een ander apparaat waarop je kluis nog open is, of een versleutelde back-up waarvan je het wachtwoord nog weet.</p>' +
      '</div>' +
      '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Sluiten</button></div>'
    );
  }
  const newPassword = 'type="password" required maxlength="4096" minlength="12" autocomplete="new-password"';
  return (
    heading +
    '<div class="about-copy">' +
    '<div class="credential-explanation">' +
    '<p>Vul je herstelsleutel in en kies een nieuw hoofdwachtwoord. Je kluis blijft zoals hij was.</p>' +
    notice +
    '</div>' +
    '<form id="recover-form">' +
    '<label for="recover-key">Herstelsleutel</label>' +
    '<input id="recover-key" autocomplete="off" autocapitalize="characters" spellcheck="false" maxlength="48" ' +
    'placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" required>' +
    '<label for="recover-new">Nieuw hoofdwachtwoord</label>' +
    `<div class="password-input"><input id="recover-new" ${newPassword} placeholder="Minimaal 12 tekens">` +
    `${eyeButton('recover-new', 'Wachtwoord tonen')}</div>` +
    '<label for="recover-again">Herhaal het nieuwe hoofdwachtwoord</label>' +
    `<input id="recover-again" ${newPassword} placeholder="Nog één keer">` +
    '<p id="recover-error" class="form-error" role="alert"></p>' +
    '<div class="modal-footer">' +
    '<button class="button" type="button" data-action="close-modal">Annuleren</button>' +
    '<button class="button primary" type="submit" id="recover-submit">Kluis herstellen</button>' +
    '</div></form></div>'
  );
}

// The sheet a print of the page holds. It stands outside the dialog, as the last child of the body:
// a dialog is drawn in the top layer, centred and cut off, and printed that way the key goes missing.
export function recoveryPrintMarkup({ key, date }) {
  const rows = keyRows(key).map((row) => `<div>${esc(row)}</div>`).join('');
  return (
    `<h1>${esc(KIT_TITLE)}</h1>` +
    `<p class="print-date">Gemaakt op ${esc(date)}</p>` +
    '<p class="print-label">Herstelsleutel</p>' +
    `<div class="print-key" translate="no">${rows}</div>` +
    '<h2>Waar is dit voor?</h2>' +
    `<p>${esc(KIT_WHY)}</p>` +
    KIT_ADVICE.map((text) => `<p>${esc(text)}</p>`).join('')
  );
}
