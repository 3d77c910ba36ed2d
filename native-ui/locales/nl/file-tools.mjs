// The backup screens: saving an encrypted backup of the vault or one of the local reserve copies, and
// opening a backup file to restore it in place of the vault on this device. Every file is chosen, read
// and written by the native side through its own dialogs; the page only says what to do and shows
// what came back. Nothing here touches the page's state directly: `app` hands in what it may use.
import { esc } from './markup.mjs';
import { dialogHeading } from './about.mjs';
import { icon } from './icons.mjs';

const OWN_VAULT_FOR_EXPORT = 'Open je eigen kluis om een bestand te exporteren.';
const CLOSE_DEMO_FOR_RESTORE = 'Sluit de voorbeeldkluis om je eigen back-up te herstellen.';
const BACKUP_SAVED = 'Je versleutelde back-up is bewaard.';

const PASSWORD_FIELD = 'type="password" autocomplete="current-password" required maxlength="4096"';
const errorLine = () => '<p id="file-error" class="form-error" role="alert"></p>';
const cancelButton = () => '<button class="button" type="button" data-action="close-modal">Annuleren</button>';

// Copies made by a restore or a credential change note an RFC 3339 text, those of a folder conflict
// the milliseconds since the epoch as digits; both are the same kind of moment.
export function reserveDate(createdAt, language) {
  let moment = null;
  if (typeof createdAt === 'string' && /^\d+$/.test(createdAt)) moment = new Date(Number(createdAt));
  else if (typeof createdAt === 'string' && createdAt) moment = new Date(createdAt);
  if (!moment || Number.isNaN(moment.getTime())) return '';
  return new Intl.DateTimeFormat(language === 'nl' ? 'nl-NL' : 'en-US').format(moment);
}

export function reserveLabel(position, createdAt, language) {
  const day = reserveDate(createdAt, language);
  return day ? `Kopie ${position + 1} · ${day} bewaren` : `Kopie ${position + 1} bewaren`;
}

export function backupsMarkup({ canExport, archives, language }) {
  let copies = '';
  if (archives.length) {
    const buttons = archives
      .map((copy, position) => `<button class="button" type="button" data-archive="${position}">${esc(reserveLabel(position, copy?.createdAt, language))}</button>`)
      .join('');
    copies =
      `<details class="drive-extra"><summary>Eerdere lokale reservekopieën (${archives.length})</summary>` +
      '<p class="input-hint">Een kopie van vóór herstel of een synchronisatieconflict. Ook deze bestanden blijven versleuteld.</p>' +
      `<div class="archive-exports">${buttons}</div></details>`;
  }
  return (
    dialogHeading('Back-ups en herstel') +
    '<div class="about-copy">' +
    '<p>Bewaar een versleutelde kopie van je hele kluis. Je opent die met het hoofdwachtwoord dat je gebruikte toen je de back-up maakte.</p>' +
    '<div class="file-actions">' +
    `<button class="button primary" type="button" id="backup-export"${canExport ? '' : ' disabled'}>${icon('download')}<span>Back-up bewaren</span></button>` +
    `<button class="button" type="button" id="backup-import">${icon('archive')}<span>Back-up herstellen</span></button>` +
    '</div>' +
    copies +
    errorLine() +
    '</div>' +
    '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button></div>'
  );
}

export function archivePasswordMarkup() {
  return (
    dialogHeading('Eerdere reservekopie openen') +
    '<form id="archive-password-form" class="about-copy">' +
    '<p>Deze reservekopie is extra beveiligd door een eerdere kluisversie. Vul het hoofdwachtwoord in dat je gebruikte toen die beveiliging werd ingesteld.</p>' +
    '<p>Het geëxporteerde bestand houdt daarnaast het oorspronkelijke back-upwachtwoord.</p>' +
    '<label for="archive-password">Eerder hoofdwachtwoord</label>' +
    `<input id="archive-password" ${PASSWORD_FIELD}>` +
    errorLine() +
    `<div class="modal-footer">${cancelButton()}<button class="button primary" type="submit">Reservekopie bewaren</button></div>` +
    '</form>'
  );
}

export function restoreMarkup({ replaces }) {
  const replacing = replaces
    ? '<p><strong>Dit vervangt de kluis op dit apparaat.</strong> De huidige lokale kluis blijft als versleutelde reservekopie bewaard.</p>'
    : '';
  return (
    dialogHeading('Back-up herstellen') +
    '<form id="restore-backup-form" class="about-copy">' +
    '<p>Vul het hoofdwachtwoord van deze back-up in om hem te controleren en te openen.</p>' +
    replacing +
    '<p>Synchronisatie wordt gepauzeerd. Je andere apparaten worden bij dit herstel niet gewijzigd. Je kunt daarna bewust opnieuw een Vesmar-map kiezen.</p>' +
    '<label for="backup-password">Hoofdwachtwoord van de back-up</label>' +
    `<input id="backup-password" ${PASSWORD_FIELD}>` +
    errorLine() +
    `<div class="modal-footer">${cancelButton()}<button class="button primary" type="submit">Herstellen en openen</button></div>` +
    '</form>'
  );
}

// dialog: the one `#modal`; getSession: the open vault or null; readRecord: the stored record;
// system: the native-dialog wrapper; restore(envelope, password, expectedData): the take-over;
// toast(text); errorText(error); language(): the interface language.
export function fileTools({ dialog, getSession, readRecord, system, restore, toast, errorText, language }) {
  const own = (session) => Boolean(session && !session.demo);
  const find = (selector) => dialog.querySelector(selector);

  function show(markup) {
    dialog.innerHTML = markup;
    if (!dialog.open) dialog.showModal();
  }

  // A message goes to the error line of the screen that is open, else to a toast.
  function report(text) {
    const line = find('#file-error');
    if (dialog.open && line) line.textContent = text;
    else toast(text);
  }

  async function exportFile(kind, archiveIndex = null, archivePassword = null) {
    const session = getSession();
    if (!own(session)) {
      toast(OWN_VAULT_FOR_EXPORT);
      return;
    }
    const line = find('#file-error');
    if (line) line.textContent = '';
    let answer;
    try {
      answer = await system('export_file', { sessionId: session.key, kind, archiveIndex, archivePassword });
    } catch (error) {
      report(errorText(error));
      return;
    }
    if (getSession() !== session) return;
    if (answer?.needsArchivePassword) askArchivePassword(session, kind, archiveIndex);
    else if (answer?.saved) toast(BACKUP_SAVED);
  }

  function askArchivePassword(session, kind, archiveIndex) {
    show(archivePasswordMarkup());
    const field = find('#archive-password');
    field.focus();
    find('#archive-password-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const password = field.value;
      field.value = '';
      if (getSession() === session) return exportFile(kind, archiveIndex, password);
      return undefined;
    });
  }

  async function backups() {
    const session = getSession();
    let record = null;
    // The demonstration vault asks the host for nothing; the stored copies are no part of it.
    if (!session?.demo) {
      try {
        record = await readRecord();
      } catch (error) {
        report(errorText(error));
        return;
      }
      if (getSession() !== session) return;
    }
    const archives = Array.isArray(record?.archives) ? record.archives : [];
    show(backupsMarkup({ canExport: own(session), archives, language: language() }));
    find('#backup-export').addEventListener('click', () => exportFile('backup'));
    find('#backup-import').addEventListener('click', () => importBackup());
    for (const button of dialog.querySelectorAll('[data-archive]')) {
      button.addEventListener('click', () => exportFile('backup', Number(button.dataset.archive)));
    }
  }

  async function importBackup() {
    const session = getSession();
    if (session?.demo) {
      toast(CLOSE_DEMO_FOR_RESTORE);
      return;
    }
    let answer;
    let record;
    try {
      answer = await system('import_file', { kind: 'backup', sessionId: null });
      if (answer?.cancelled || getSession() !== session) return;
      record = await readRecord();
    } catch (error) {
      report(errorText(error));
      return;
    }
    if (getSession() !== session) return;
    const envelope = answer.envelope;
    const expectedData = record?.envelope ? record.envelope.data : null;
    show(restoreMarkup({ replaces: Boolean(record?.envelope) }));
    const field = find('#backup-password');
    field.focus();
    const form = find('#restore-backup-form');
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const submit = form.querySelector('button[type="submit"]');
      submit.disabled = true;
      try {
        await restore(envelope, field.value, expectedData);
      } catch (error) {
        report(errorText(error));
      } finally {
        field.value = '';
        if (submit.isConnected) submit.disabled = false;
      }
    });
  }

  return { backups, importBackup };
}
