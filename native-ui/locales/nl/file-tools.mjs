// @ts-check
// The backup and spreadsheet screens: saving an encrypted backup of the vault or one of the local
// reserve copies, opening a backup file to restore it in place of the vault on this device, and moving
// items out of and into the vault through a readable spreadsheet. Every file is chosen, read and
// written by the native side through its own dialogs; the page only says what to do and shows what
// came back. Nothing here touches the page's state directly: `app` hands in what it may use.
import { esc } from './markup.mjs';
import { dialogHeading } from './about.mjs';
import { icon } from './icons.mjs';

const OWN_VAULT_FOR_EXPORT = 'Open je eigen kluis om een bestand te exporteren.';
const CLOSE_DEMO_FOR_RESTORE = 'Sluit de voorbeeldkluis om je eigen back-up te herstellen.';
const BACKUP_SAVED = 'Je versleutelde back-up is bewaard.';
const SPREADSHEET_SAVED = 'Excel-export bewaard. Het bestand bevat leesbare geheimen.';
const OWN_VAULT_FOR_IMPORT = 'Open je eigen kluis om items te importeren.';
const CHANGED_BEFORE_IMPORT = 'Je kluis is ondertussen gewijzigd. Importeer opnieuw.';
const ITEMS_ADDED = 'Je Excel-items zijn toegevoegd.';
const PREVIEW_TITLES = 8;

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

// A copy already saved to a file says so: it no longer counts towards the ten a device may hold, and
// the oldest saved one makes room when a new copy needs it.
export function reserveLabel(position, createdAt, language, saved = false) {
  const day = reserveDate(createdAt, language);
  if (saved) return day ? `Kopie ${position + 1} · ${day} · opgeslagen` : `Kopie ${position + 1} · opgeslagen`;
  return day ? `Kopie ${position + 1} · ${day} bewaren` : `Kopie ${position + 1} bewaren`;
}

// copiesOpen: the list of copies stays unfolded, as it was when one of them was just saved.
export function backupsMarkup({ canExport, archives, language, copiesOpen = false }) {
  let copies = '';
  if (archives.length) {
    const buttons = archives
      .map((copy, position) => `<button class="button" type="button" data-archive="${position}">${esc(reserveLabel(position, copy?.createdAt, language, copy?.saved === true))}</button>`)
      .join('');
    copies =
      `<details class="drive-extra"${copiesOpen ? ' open' : ''}><summary>Eerdere lokale reservekopieën (${archives.length})</summary>` +
      '<p class="input-hint">Een kopie van vóór herstel of een synchronisatieconflict. Ook deze bestanden blijven versleuteld.</p>' +
      '<p class="input-hint">Een opgeslagen kopie telt niet meer mee voor de grens van tien; de oudste opgeslagen kopie maakt plaats voor een nieuwe.</p>' +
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

export function excelMarkup() {
  return (
    dialogHeading('Excel-uitwisseling') +
    '<div class="about-copy">' +
    '<p>Items overzetten met een gewoon <strong>.xlsx-bestand</strong>. Extra velden blijven bewaard, ook geheime velden; die staan leesbaar in de export. Afbeeldingen worden niet in Excel opgenomen; gebruik daarvoor een versleutelde Vesmar-back-up.</p>' +
    '<p class="plaintext-notice"><strong>Dit bestand bevat leesbare wachtwoorden en geheime gegevens.</strong> Iedereen die het bestand kan openen, kan die lezen. Gebruik voor reservekopieën de versleutelde Vesmar-back-up en verwijder een Excel-export na het overzetten.</p>' +
    '<p>Import voegt items toe. Je bestaande items blijven bewaard. Gebruik het tabblad <strong>Items</strong> (anders het eerste tabblad), met kolomnamen op rij 1. De kolom <strong>Titel</strong> is verplicht; onder meer Gebruikersnaam, Wachtwoord, Website en Notities zijn optioneel.</p>' +
    '<p>Bewaar codes en wachtwoorden als tekst. Bestanden met formules, macro’s of een bestandswachtwoord worden geweigerd. Maximaal 2.000 items en 8 MB.</p>' +
    '<div class="file-actions">' +
    `<button class="button" type="button" id="excel-import">${icon('archive')}<span>Excel importeren</span></button>` +
    `<button class="button" type="button" id="excel-export">${icon('download')}<span>Excel exporteren…</span></button>` +
    '</div>' +
    errorLine() +
    '</div>' +
    '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button></div>'
  );
}

export function plaintextWarningMarkup() {
  return (
    dialogHeading('Leesbare gegevens exporteren?') +
    '<div class="about-copy">' +
    '<p>Alle items, inclusief wachtwoorden, sleutels en notities, komen leesbaar in het Excel-bestand. Dit bestand heeft geen Vesmar-beveiliging.</p>' +
    '<p>Kies zelf een veilige bestemming en bewaar het alleen zolang nodig.</p>' +
    errorLine() +
    '</div>' +
    '<div class="modal-footer"><button class="button" type="button" id="excel-cancel">Annuleren</button>' +
    '<button class="button primary" type="button" id="excel-confirm">Leesbaar Excel-bestand bewaren</button></div>'
  );
}

// Imported items that look like an item of the vault (the bin included): the same type, title,
// username and url, compared exactly.
export function similarCount(imported, existing) {
  const key = (item) => JSON.stringify([item.type ?? 'login', item.title, item.username, item.url]);
  const known = new Set(existing.map(key));
  return imported.filter((item) => known.has(key(item))).length;
}

export function importPreviewMarkup({ items, similar }) {
  const count = items.length;
  const titles = items
    .slice(0, PREVIEW_TITLES)
    .map((item) => `<li>${esc(item.title)}</li>`)
    .join('');
  const more = count > PREVIEW_TITLES ? `<li>En nog ${count - PREVIEW_TITLES}…</li>` : '';
  const lookalikes = similar
    ? `<p>${similar} ${similar === 1 ? 'item heeft' : 'items hebben'} dezelfde titel en accountgegevens als een bestaand item. Importeren kan dus dubbele items maken.</p>`
    : '';
  return (
    dialogHeading('Items importeren') +
    '<div class="about-copy">' +
    `<p><strong>${count} ${count === 1 ? 'item' : 'items'}</strong> gevonden. Ze worden als nieuwe items toegevoegd; bestaande items blijven staan.</p>` +
    lookalikes +
    `<ul class="import-preview">${titles}${more}</ul>` +
    errorLine() +
    '</div>' +
    `<div class="modal-footer">${cancelButton()}<button class="button primary" type="button" id="import-confirm">${count} ${count === 1 ? 'item toevoegen' : 'items toevoegen'}</button></div>`
  );
}

/**
 * dialog: the one `#modal`; getSession: the open vault or null; readRecord: the stored record;
 * system: the native-dialog wrapper; restore(envelope, password, expectedData): the take-over;
 * append(items): adds imported items to the vault; close(): closes the dialog; toast(text); errorText(error); language(): the
 * interface language.
 * @typedef {object} FileToolsApp
 * @property {HTMLDialogElement} dialog
 * @property {() => any} getSession
 * @property {() => Promise<any>} readRecord
 * @property {(command: string, args?: object) => Promise<any>} system
 * @property {(envelope: object, password: string, expectedData: string | null) => Promise<void>} restore
 * @property {(items: object[]) => Promise<void>} append
 * @property {() => void} close
 * @property {(text: string) => void} toast
 * @property {(error: unknown) => string} errorText
 * @property {() => string} language
 */

/** @param {FileToolsApp} app */
export function fileTools({ dialog, getSession, readRecord, system, restore, append, close, toast, errorText, language }) {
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
    else if (answer?.saved) {
      toast(kind === 'excel' ? SPREADSHEET_SAVED : BACKUP_SAVED);
      // The list shows the copy as saved from now on.
      if (archiveIndex !== null && dialog.open) await backups({ copiesOpen: true });
    }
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

  // The reserve copies belong to this device, not to the open vault: they are listed whoever has it
  // open, the demonstration vault too, and only saving one asks for an own vault.
  async function backups({ copiesOpen = false } = {}) {
    const session = getSession();
    let record;
    try {
      record = await readRecord();
    } catch (error) {
      report(errorText(error));
      return;
    }
    if (getSession() !== session) return;
    const archives = Array.isArray(record?.archives) ? record.archives : [];
    show(backupsMarkup({ canExport: own(session), archives, language: language(), copiesOpen }));
    find('#backup-export').addEventListener('click', () => exportFile('backup'));
    find('#backup-import').addEventListener('click', () => importBackup());
    for (const button of /** @type {NodeListOf<HTMLElement>} */ (dialog.querySelectorAll('[data-archive]'))) {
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

  function excel() {
    show(excelMarkup());
    find('#excel-import').addEventListener('click', () => importExcel());
    find('#excel-export').addEventListener('click', () => warnBeforeExport());
  }

  function warnBeforeExport() {
    show(plaintextWarningMarkup());
    find('#excel-cancel').addEventListener('click', () => excel());
    find('#excel-confirm').addEventListener('click', () => exportFile('excel'));
  }

  async function importExcel() {
    const session = getSession();
    if (!own(session)) {
      toast(OWN_VAULT_FOR_IMPORT);
      return;
    }
    const line = find('#file-error');
    if (line) line.textContent = '';
    let answer;
    try {
      answer = await system('import_file', { kind: 'excel', sessionId: session.key });
    } catch (error) {
      report(errorText(error));
      return;
    }
    if (answer?.cancelled || getSession() !== session) return;
    let items = Array.isArray(answer?.entries) ? answer.entries : [];
    const similar = similarCount(items, Array.isArray(session.entries) ? session.entries : []);
    show(importPreviewMarkup({ items, similar }));
    const confirm = find('#import-confirm');
    confirm.addEventListener('click', async () => {
      confirm.disabled = true;
      try {
        if (getSession() !== session) throw new Error(CHANGED_BEFORE_IMPORT);
        await append(items);
        items = [];
        close();
        toast(ITEMS_ADDED);
      } catch (error) {
        report(errorText(error));
      } finally {
        if (confirm.isConnected) confirm.disabled = false;
      }
    });
  }

  return { backups, importBackup, excel };
}
