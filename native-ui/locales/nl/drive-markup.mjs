// The folder screens as markup: the folder screen in its connected and unconnected forms, the conflict
// choices, the device list and the dialog that opens a vault from the folder. Every value that comes
// from the host or the folder (names, labels, messages) is escaped here.
import { esc } from './markup.mjs';
import { dialogHeading } from './about.mjs';
import { icon } from './icons.mjs';

const LOCALE = 'nl-NL';
const DEVICE_TIME = { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' };
const shownDetail = (status) => (status?.kind === 'offline' || status?.kind === 'conflict' ? status.detail ?? '' : '');
const done = () => '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button></div>';

function localTime(milliseconds, options) {
  const moment = new Date(Number(milliseconds));
  return Number.isNaN(moment.getTime()) ? '' : moment.toLocaleString(LOCALE, options);
}

// A folder version as the user tells it apart: the kind of device that wrote it and when.
export function driveVersionLabel(version) {
  return `${String(version?.device ?? '')} · ${localTime(version?.createdAt)}`;
}

function connectedMarkup(drive, status) {
  return (
    `<p>Via iCloud Drive · <strong>${esc(drive.label ?? '')}</strong></p>` +
    `<p class="sync-summary">${esc(status?.label ?? '')}</p>` +
    '<section class="connected-devices" aria-labelledby="devices-heading"><h3 id="devices-heading">Bij deze kluis</h3>' +
    '<div id="device-list" aria-live="polite">Apparaten ophalen…</div></section>' +
    `<button class="button" type="button" id="drive-update">${icon('refresh')}<span>Nu bijwerken</span></button>` +
    '<div id="drive-versions"></div>' +
    '<details class="drive-extra"><summary>Koppeling beheren</summary>' +
    '<p>Kies op elk apparaat dezelfde map in jouw iCloud Drive. iCloud verzorgt de verzending van versleutelde kluisversies.</p>' +
    '<p>Een apparaat verschijnt na openen en synchroniseren met deze versie. Oude vermeldingen kunnen na ontkoppelen blijven staan.</p>' +
    '<button class="button" type="button" id="drive-import">Kluis uit deze map openen</button>' +
    '<button class="button" type="button" id="drive-choose">Andere map kiezen</button>' +
    '<button class="text-button" type="button" id="drive-disconnect">Stop synchronisatie op dit apparaat</button>' +
    '</details>'
  );
}

function unconnectedMarkup(drive) {
  const paused = drive?.paused === true
    ? '<p>Synchronisatie is na het herstellen gepauzeerd. Koppel opnieuw wanneer je bewust wilt kiezen welke kluis verdergaat.</p>'
    : '';
  return (
    paused +
    '<p>Kies op ieder apparaat dezelfde Vesmar-map in je eigen iCloud Drive. Op Windows is iCloud voor Windows nodig.</p>' +
    '<p>Alleen versleutelde kluisgegevens worden uitgewisseld. Je hoofdwachtwoord blijft buiten de map.</p>' +
    '<button class="button primary" type="button" id="drive-choose">Kies Vesmar-map</button>'
  );
}

// drive: the folder connection; status: the sync status; archives: the record's reserve copies.
export function driveSettingsMarkup({ drive, status, archives = [] }) {
  const copies = archives.length
    ? `<details class="drive-extra"><summary>Lokale reservekopieën (${archives.length})</summary>` +
      '<button class="button" type="button" id="drive-archives">Back-ups bekijken</button></details>'
    : '';
  return (
    dialogHeading('Mijn apparaten') +
    '<div class="about-copy" id="drive-sync-panel">' +
    (drive?.configured === true ? connectedMarkup(drive, status) : unconnectedMarkup(drive)) +
    copies +
    `<p id="sync-error" class="form-error" role="alert">${esc(shownDetail(status))}</p>` +
    '</div>' +
    done()
  );
}

// The choices after a conflict; any other status has none.
export function driveVersionsMarkup(status) {
  if (status?.kind !== 'conflict') return '';
  const versions = Array.isArray(status.versions) ? status.versions : [];
  const buttons = versions
    .map((version) => `<button class="button drive-version" type="button" data-version="${esc(version?.id ?? '')}">${esc(driveVersionLabel(version))}</button>`)
    .join('');
  return (
    '<h3>Er zijn verschillende versies</h3>' +
    '<p>Kies welke kluis verdergaat. De andere versleutelde kopieën blijven bewaard.</p>' +
    '<button class="button" type="button" id="drive-keep-local">Mijn lokale versie gebruiken</button>' +
    buttons
  );
}

// The devices of a `drive_devices` reply, in its order (this device first).
export function deviceListMarkup({ devices, ignored }) {
  const rows = (Array.isArray(devices) ? devices : [])
    .map((device) => {
      const current = device?.current === true ? '<span class="device-current">Dit apparaat</span>' : '';
      return (
        `<div class="device-row">${icon(device?.platform === 'iPhone' ? 'phone' : 'devices')}` +
        `<div><strong>${esc(device?.name ?? '')}</strong>${current}` +
        `<small>Laatst bijgewerkt: ${esc(localTime(device?.lastSeen, DEVICE_TIME))}</small></div></div>`
      );
    })
    .join('');
  const skipped = Number(ignored) ? '<p class="input-hint">Niet-verifieerbare apparaatmeldingen zijn overgeslagen.</p>' : '';
  return `${rows}${skipped}<p class="input-hint">Laatst bijgewerkt is geen live online-status.</p>`;
}

// The dialog that takes a vault from the folder: a version choice only when there is more than one.
export function driveImportMarkup(versions) {
  const choice = versions.length > 1
    ? '<label for="drive-import-version">Kies een versie</label><select id="drive-import-version">' +
      versions
        .map((version, position) => `<option value="${esc(version.id)}"${position === 0 ? ' selected' : ''}>${esc(driveVersionLabel(version))}</option>`)
        .join('') +
      '</select>'
    : '';
  return (
    dialogHeading('Kluis uit iCloud Drive openen') +
    '<form id="drive-import-form" class="about-copy">' +
    '<p>Gebruik het hoofdwachtwoord van de kluis in deze map. Een bestaande lokale kluis bewaren we eerst als versleutelde reservekopie.</p>' +
    choice +
    '<label for="drive-master">Hoofdwachtwoord</label>' +
    '<input id="drive-master" type="password" autocomplete="current-password" required maxlength="4096">' +
    '<p id="drive-import-error" class="form-error" role="alert"></p>' +
    '<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Annuleren</button>' +
    '<button class="button primary" type="submit">Overnemen en openen</button></div>' +
    '</form>'
  );
}
