// The folder screens as markup: which form the folder screen takes, the conflict choices, the device
// list and the dialog that opens a vault from the folder, with every outside value escaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const { driveSettingsMarkup, driveVersionsMarkup, deviceListMarkup, driveImportMarkup, driveVersionLabel } = await import(
  '../../native-ui/locales/nl/drive-markup.mjs'
);

const HOSTILE = '<img src=x onerror=alert(1)>';
const NOON = Date.UTC(2026, 2, 7, 12, 0, 0);
const version = (n, device = 'Windows') => ({ id: `4b0e8d4c-1a52-4f6e-9a57-00000000000${n}`, createdAt: NOON + n, device });
const ids = (html, pattern) => [...html.matchAll(pattern)].map((match) => match[1]);

test('the folder screen takes the form of the connection', () => {
  const synced = { kind: 'synced', label: 'Map bijgewerkt', detail: '' };
  const cases = [
    // connection, buttons present, paused paragraph
    [{ configured: true, label: 'Gedeeld' }, ['drive-update', 'drive-import', 'drive-choose', 'drive-disconnect'], false],
    [{ configured: false }, ['drive-choose'], false],
    [{ configured: false, paused: true, label: 'Synchronisatie gepauzeerd' }, ['drive-choose'], true],
    [null, ['drive-choose'], false],
  ];
  for (const [drive, buttons, paused] of cases) {
    const html = driveSettingsMarkup({ drive, status: synced, archives: [] });
    assert.deepEqual(ids(html, /<button [^>]*id="([^"]+)"/g), buttons, JSON.stringify(drive));
    assert.equal(html.includes('Synchronisatie is na het herstellen gepauzeerd.'), paused, JSON.stringify(drive));
    assert.equal(html.includes('<div id="device-list" aria-live="polite">Apparaten ophalen…</div>'), drive?.configured === true);
    assert.ok(html.includes('<div class="about-copy" id="drive-sync-panel">'));
    assert.ok(html.endsWith('<div class="modal-footer"><button class="button" type="button" data-action="close-modal">Gereed</button></div>'));
  }
  const unconnected = driveSettingsMarkup({ drive: { configured: false }, status: synced });
  assert.ok(unconnected.includes('<button class="button primary" type="button" id="drive-choose">Kies Vesmar-map</button>'));
});

test('the error line holds the detail only for "offline" and "conflict"; reserve copies are counted', () => {
  const drive = { configured: true, label: 'Gedeeld' };
  for (const [kind, shown] of [['offline', true], ['conflict', true], ['synced', false], ['pending', false], ['local', false]]) {
    const html = driveSettingsMarkup({ drive, status: { kind, label: 'x', detail: 'De map is niet beschrijfbaar.' } });
    const line = html.match(/<p id="sync-error" class="form-error" role="alert">(.*?)<\/p>/)[1];
    assert.equal(line, shown ? 'De map is niet beschrijfbaar.' : '', kind);
  }
  const html = driveSettingsMarkup({ drive, status: { kind: 'synced', label: '', detail: '' }, archives: [{}, {}, {}] });
  assert.match(html, /<summary>Lokale reservekopieën \(3\)<\/summary><button class="button" type="button" id="drive-archives">Back-ups bekijken<\/button>/);
  assert.ok(!driveSettingsMarkup({ drive, status: {}, archives: [] }).includes('drive-archives'));
});

test('folder names, labels and messages are shown as text', () => {
  const html = driveSettingsMarkup({
    drive: { configured: true, label: HOSTILE },
    status: { kind: 'offline', label: HOSTILE, detail: HOSTILE },
    archives: [],
  });
  assert.ok(!html.includes('<img'));
  assert.equal(html.split('&lt;img src=x onerror=alert(1)&gt;').length - 1, 3);
  const versions = driveVersionsMarkup({ kind: 'conflict', versions: [{ id: '"><img src=x>', createdAt: NOON, device: HOSTILE }] });
  assert.ok(!versions.includes('<img'));
  const devices = deviceListMarkup({ devices: [{ name: HOSTILE, platform: 'Windows', lastSeen: NOON }], ignored: 0 });
  assert.ok(!devices.includes('<img'));
});

test('a conflict offers the local copy and each version in the reply\'s order; other kinds offer nothing', () => {
  const html = driveVersionsMarkup({ kind: 'conflict', versions: [version(2, 'iPhone'), version(1, 'Mac')] });
  assert.equal(html.split('<button').length - 1, 3);
  assert.ok(html.startsWith('<h3>Er zijn verschillende versies</h3>'));
  assert.ok(html.includes('<button class="button" type="button" id="drive-keep-local">Mijn lokale versie gebruiken</button>'));
  assert.deepEqual(ids(html, /data-version="([^"]+)"/g), [version(2).id, version(1).id]);
  assert.match(html, />iPhone · 7-3-2026,? \d\d:\d\d:00<\/button>/);
  for (const kind of ['synced', 'pending', 'offline', 'syncing', 'local']) assert.equal(driveVersionsMarkup({ kind, versions: [version(1)] }), '');
  assert.equal(driveVersionLabel({ device: 'Mac', createdAt: 'geen tijd' }), 'Mac · ');
});

test('the device list keeps the reply\'s order, marks this device, and ends with the live-status line', () => {
  const devices = [
    { id: 'a', name: 'Windows', platform: 'Windows', lastSeen: NOON, current: true },
    { id: 'b', name: 'iPhone van Anna', platform: 'iPhone', lastSeen: NOON, current: false },
  ];
  for (const [ignored, skipped] of [[0, false], [2, true]]) {
    const html = deviceListMarkup({ devices, ignored });
    assert.equal(html.split('class="device-row"').length - 1, 2);
    assert.equal(html.split('class="device-current"').length - 1, 1);
    assert.ok(html.indexOf('Windows') < html.indexOf('iPhone van Anna'));
    assert.match(html, /<small>Laatst bijgewerkt: 7 mrt,? \d\d:\d\d<\/small>/);
    assert.equal(html.includes('Niet-verifieerbare apparaatmeldingen zijn overgeslagen.'), skipped);
    assert.ok(html.endsWith('<p class="input-hint">Laatst bijgewerkt is geen live online-status.</p>'));
  }
  assert.equal(deviceListMarkup({}), '<p class="input-hint">Laatst bijgewerkt is geen live online-status.</p>');
});

test('opening from the folder asks for a version only when there is more than one, the first chosen', () => {
  assert.ok(!driveImportMarkup([version(1)]).includes('<select'));
  const html = driveImportMarkup([version(3), version(1), version(2)]);
  assert.deepEqual(ids(html, /<option value="([^"]+)"/g), [version(3).id, version(1).id, version(2).id]);
  assert.equal(html.split(' selected').length - 1, 1);
  assert.ok(html.includes(`<option value="${version(3).id}" selected>`));
  assert.ok(html.includes('<input id="drive-master" type="password" autocomplete="current-password" required maxlength="4096">'));
  assert.ok(html.includes('<p id="drive-import-error" class="form-error" role="alert"></p>'));
});
