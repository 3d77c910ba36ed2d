// @ts-check
// Changing the master password, setting up or replacing the recovery key, and opening a vault whose
// master password is lost. Each is one key rotation in two native steps: `prepare_credentials` checks
// what was typed and returns a ticket with the new recovery key, nothing written yet; only after the
// user has typed the key's last group back does `commit_credentials` write the renewed vault. The page
// holds the new key's text only while its screen is open and never puts it on the clipboard.
import { esc } from './markup.mjs';
import { dialogHeading } from './about.mjs';
import { groupKey, keyComplete, lastGroup } from './recovery.mjs';
import { recoverMarkup, recoveryKeyMarkup, recoveryPrintMarkup } from './safety-markup.mjs';

const OPEN_FIRST = 'Open eerst je kluis.';
const KEY_INCOMPLETE = 'De herstelsleutel is nog niet volledig.';
const PASSWORDS_DIFFER = 'De hoofdwachtwoorden komen niet overeen.';
const INCOMPLETE_COMMIT = 'Onvolledige bevestiging. Open je kluis opnieuw.';
// A change that a lock ended: it was never made, and the user begins it again.
const CHANGE_EXPIRED = 'Deze wijziging is verlopen. Begin opnieuw.';
const SHEET = 'print-sheet';

export function rotationNotice() {
  return (
    '<p>Je kluis krijgt een nieuwe encryptiesleutel en herstelsleutel. Bewaar de nieuwe herstelsleutel voordat je bevestigt.</p>' +
    '<p><strong>Synchronisatie wordt gepauzeerd.</strong> Kies daarna een nieuwe, lege Vesmar-map en zet de vernieuwde kluis bewust over naar je andere apparaten. Schakel Face ID of Touch ID daarna opnieuw in.</p>' +
    '<p>Oudere back-ups en kopieën op andere apparaten blijven met hun toenmalige wachtwoord of herstelsleutel te openen. Al gekopieerde gegevens kunnen niet op afstand worden ingetrokken.</p>'
  );
}

// A commit has ended every session of the old key. Its new session is taken only when nothing locked
// the page meanwhile; otherwise only the new envelope goes on, so that the page never carries on with
// a session the commit has ended. `guard` tells whether the page is still in the epoch the change
// began in. Answers what `onCommit` answers.
export function deliverCommit(answer, guard, onCommit) {
  if (answer?.committed !== true || !answer.envelope) throw new Error(INCOMPLETE_COMMIT);
  if (answer.locked !== true && guard.current()) return onCommit(answer);
  return onCommit({ committed: true, locked: true, envelope: answer.envelope });
}

const PASSWORD = 'type="password" required maxlength="4096"';
const CURRENT = `${PASSWORD} autocomplete="current-password"`;
const NEW = `${PASSWORD} autocomplete="new-password"`;

const field = (id, label, attributes) => `<label for="${id}">${esc(label)}</label><input id="${id}" ${attributes}>`;

function settingsFormMarkup({ title, fields, submit }) {
  return (
    dialogHeading(esc(title)) +
    `<div class="about-copy">${rotationNotice()}</div>` +
    '<form id="credentials-form">' +
    fields +
    '<p id="credentials-error" class="form-error" role="alert"></p>' +
    '<div class="modal-footer">' +
    '<button class="button" type="button" data-action="close-modal">Annuleren</button>' +
    `<button class="button primary" type="submit">${esc(submit)}</button>` +
    '</div></form>'
  );
}

const passwordFormMarkup = () =>
  settingsFormMarkup({
    title: 'Hoofdwachtwoord veranderen',
    fields:
      field('credentials-current', 'Huidig hoofdwachtwoord', CURRENT) +
      field('credentials-new', 'Nieuw hoofdwachtwoord', `${NEW} minlength="12"`) +
      field('credentials-again', 'Herhaal het nieuwe hoofdwachtwoord', NEW),
    submit: 'Verder',
  });

const recoveryFormMarkup = (replacing) =>
  settingsFormMarkup({
    title: replacing ? 'Herstelsleutel vervangen' : 'Herstelsleutel instellen',
    fields: field('credentials-current', 'Je huidige hoofdwachtwoord', CURRENT),
    submit: 'Nieuwe herstelsleutel maken',
  });

const hasRecovery = (envelope) => Boolean(envelope && envelope.version >= 5 && envelope.recovery);

/**
 * What the page hands the credential flow: the one dialog, the bridge, what the flow may read of the
 * application's state, and `exclusive`, which runs one command of the flow as the page's one flow on
 * its way (refused while another is busy).
 * @typedef {object} CredentialFlowApp
 * @property {HTMLDialogElement} modal
 * @property {(command: string, args: object) => Promise<any>} invoke
 * @property {() => any} getSession the open vault, or null
 * @property {() => any} getStored the envelope a change starts from
 * @property {() => { current: () => boolean, moved: () => boolean }} epochGuard notes the epoch now
 * @property {() => boolean} getBusy
 * @property {(work: () => Promise<void>) => Promise<unknown>} exclusive
 * @property {(answer: any) => Promise<unknown> | unknown} onCommit takes over a committed change
 * @property {(error: unknown) => string} errorText
 * @property {() => boolean} canPrint
 * @property {() => string} date today, as the printed key sheet says it
 */

// The flow on the page's one dialog.
/** @param {CredentialFlowApp} app */
export function credentialFlow({
  modal, invoke, getSession, getStored, epochGuard, getBusy, exclusive, onCommit, errorText, canPrint, date,
}) {
  const document = modal.ownerDocument;
  // At most one operation: {guard, cancelled, ticket, mode, preparing, committing}; its guard is the
  // epoch it began in.
  let operation = null;
  // The mode of the last change that a lock ended before it was made, until the user has heard of it.
  let lost = null;

  const current = (op) => Boolean(op) && !op.cancelled && op.guard.current();
  const removeSheet = () => document.getElementById(SHEET)?.remove();
  const own = (selector) => modal.querySelector(selector);

  // A lock moves the page's epoch before it closes the dialog. A change on its way (being prepared, or
  // its key on screen) that a lock ends is dropped on the native side too; the user, who may have
  // written the new key down already, must not learn it only when the new password fails to open the
  // vault. A commit on its way is left to its answer.
  const endedByLock = (op) => Boolean(op.preparing || op.ticket) && !op.committing && op.guard.moved();

  function cancel() {
    const op = operation;
    operation = null;
    if (op) {
      op.cancelled = true;
      if (op.ticket) invoke('cancel_credentials', { ticket: op.ticket }).catch(() => {});
      if (endedByLock(op)) lost = op.mode;
    }
    removeSheet();
  }

  function begin(markup, mode) {
    cancel();
    lost = null;
    const op = { guard: epochGuard(), cancelled: false, ticket: null, mode, preparing: false, committing: false };
    operation = op;
    modal.innerHTML = markup;
    if (!modal.open) modal.showModal();
    return op;
  }

  const ownVaultOpen = () => {
    const session = getSession();
    return Boolean(session && !session.demo);
  };

  // Reads what the form holds and empties every secret field before anything is sent, so that a typed
  // password or key stays in the page no longer than the check needs it.
  function takeSecrets(form) {
    const values = {};
    for (const input of form.querySelectorAll('input')) {
      values[input.id] = input.value;
      input.value = '';
    }
    return values;
  }

  function showKeyScreen(op, key) {
    modal.innerHTML = recoveryKeyMarkup({ key, canPrint: canPrint() });
    removeSheet();
    const sheet = document.createElement('section');
    sheet.id = SHEET;
    sheet.setAttribute('aria-hidden', 'true');
    sheet.innerHTML = recoveryPrintMarkup({ key, date: date() });
    document.body.append(sheet);

    const confirm = own('#recovery-confirm');
    const done = own('#recovery-done');
    const error = own('#recovery-error');
    confirm.addEventListener('input', () => {
      confirm.value = groupKey(confirm.value.replaceAll('-', '')).slice(0, 4);
      done.disabled = confirm.value !== lastGroup(key);
    });
    own('#recovery-print')?.addEventListener('click', async () => {
      try {
        await invoke('print_page', {});
      } catch (failure) {
        if (error.isConnected) error.textContent = errorText(failure);
      }
    });
    done.addEventListener('click', () => {
      if (done.disabled || !current(op)) return;
      send(op, done, error, async () => {
        op.committing = true;
        let answer;
        try {
          answer = await invoke('commit_credentials', { ticket: op.ticket, confirmation: confirm.value });
        } catch (failure) {
          // A lock came first: the change was dropped, not made.
          if (op.guard.moved()) lost = op.mode;
          throw failure;
        } finally {
          op.committing = false;
        }
        // Committed: nothing is left to cancel, whatever happens to the dialog from here on.
        if (operation === op) operation = null;
        removeSheet();
        deliverCommit(answer, op.guard, onCommit)?.catch?.(() => {});
      });
    });
  }

  // One command of the operation: busy while it runs, its button disabled; a failure shows in the
  // error line, if the operation and the line are still there, and gives the button back.
  function send(op, button, errorLine, work) {
    return exclusive(async () => {
      button.disabled = true;
      errorLine.textContent = '';
      try {
        await work();
      } catch (failure) {
        if (current(op) && errorLine.isConnected) {
          errorLine.textContent = errorText(failure);
          button.disabled = false;
        }
      }
    });
  }

  async function prepare(op, { mode, passphrase = '', newPassphrase = '', recoveryKey = '' }, form, errorLine) {
    if (!current(op)) return;
    const session = getSession();
    const stored = getStored();
    if (!stored) {
      errorLine.textContent = OPEN_FIRST;
      return;
    }
    await send(op, form.querySelector('[type="submit"]'), errorLine, async () => {
      op.preparing = true;
      let answer;
      try {
        answer = await invoke('prepare_credentials', {
          mode,
          sessionId: session?.key ?? null,
          expectedData: stored.data,
          passphrase,
          newPassphrase,
          recoveryKey,
        });
      } finally {
        op.preparing = false;
      }
      if (!current(op)) {
        if (answer?.ticket) invoke('cancel_credentials', { ticket: answer.ticket }).catch(() => {});
        return;
      }
      op.ticket = answer.ticket;
      showKeyScreen(op, answer.recoveryKey);
    });
  }

  function onSubmit(op, form, errorLine, read) {
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const request = read(form, errorLine);
      if (request) prepare(op, request, form, errorLine);
    });
  }

  function passwordSettings() {
    if (getBusy() || !ownVaultOpen()) return;
    const op = begin(passwordFormMarkup(), 'password');
    onSubmit(op, own('#credentials-form'), own('#credentials-error'), (form, errorLine) => {
      if (form.querySelector('#credentials-new').value !== form.querySelector('#credentials-again').value) {
        errorLine.textContent = PASSWORDS_DIFFER;
        return null;
      }
      const values = takeSecrets(form);
      return { mode: 'password', passphrase: values['credentials-current'], newPassphrase: values['credentials-new'] };
    });
  }

  function recoverySettings() {
    if (getBusy() || !ownVaultOpen()) return;
    const op = begin(recoveryFormMarkup(hasRecovery(getSession().envelope)), 'replace-recovery');
    onSubmit(op, own('#credentials-form'), own('#credentials-error'), (form) => {
      const values = takeSecrets(form);
      return { mode: 'replace-recovery', passphrase: values['credentials-current'] };
    });
  }

  function recover() {
    if (getBusy() || getSession()) return;
    const op = begin(recoverMarkup({ hasRecovery: hasRecovery(getStored()), notice: rotationNotice() }), 'recovery');
    const form = own('#recover-form');
    if (!form) return;
    const key = own('#recover-key');
    key.addEventListener('input', () => {
      key.value = groupKey(key.value);
    });
    onSubmit(op, form, own('#recover-error'), (_, errorLine) => {
      if (!keyComplete(key.value)) {
        errorLine.textContent = KEY_INCOMPLETE;
        return null;
      }
      if (own('#recover-new').value !== own('#recover-again').value) {
        errorLine.textContent = PASSWORDS_DIFFER;
        return null;
      }
      const values = takeSecrets(form);
      return { mode: 'recovery', recoveryKey: groupKey(values['recover-key']), newPassphrase: values['recover-new'] };
    });
  }

  // Tells the user of a change that a lock ended: its screen opens again with the change's own
  // message, ready to begin once more. A change of the open vault is told once a vault is open again,
  // the lost-password change once no vault is open. Answers whether there was one to tell.
  function tellLost() {
    const mode = lost;
    const needsVault = mode !== 'recovery';
    if (!mode || getBusy() || needsVault !== Boolean(getSession())) return false;
    if (mode === 'password') passwordSettings();
    else if (mode === 'replace-recovery') recoverySettings();
    else recover();
    const line = own('#credentials-error, #recover-error');
    if (!operation || !line) return false;
    line.textContent = CHANGE_EXPIRED;
    return true;
  }

  return { cancel, recoverySettings, passwordSettings, recover, tellLost };
}
