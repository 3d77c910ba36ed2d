// The backup and spreadsheet screens as markup: the reserve copies' labels and dates in both languages,
// the controls that depend on the open vault and the stored record, the import preview and its count of
// look-alikes, and record values kept out of the markup; and the backups screen at work on a stand-in
// dialog: what it reads, lists and sends for each kind of open vault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import './page-modules.mjs';
import { translateModule } from '../../tools/page_english/english-module.mjs';

const { reserveDate, reserveLabel, backupsMarkup, restoreMarkup, archivePasswordMarkup, importPreviewMarkup, similarCount, fileTools } =
  await import('../../native-ui/locales/nl/file-tools.mjs');

// Midday UTC, so that the day is the same in every time zone the tests may run in.
const NOON = Date.UTC(2025, 2, 7, 12, 0, 0);

test('a reserve copy is dated from either form of its moment, or not at all', () => {
  const cases = [
    ['2025-03-07T12:00:00Z', 'nl', '7-3-2025'],
    ['2025-03-07T12:00:00.000+00:00', 'nl', '7-3-2025'],
    [String(NOON), 'nl', '7-3-2025'],
    [String(NOON), 'en', '3/7/2025'],
    ['2025-03-07T12:00:00Z', 'en', '3/7/2025'],
    [undefined, 'nl', ''],
    [null, 'nl', ''],
    ['', 'nl', ''],
    ['gisteren', 'nl', ''],
    [NOON, 'nl', ''],
  ];
  for (const [createdAt, language, expected] of cases) {
    assert.equal(reserveDate(createdAt, language), expected, `${createdAt} in ${language}`);
  }
});

test('reserve copies are listed in stored order, numbered from one', () => {
  const archives = [{ createdAt: '2025-03-07T12:00:00Z' }, { createdAt: String(NOON) }, {}, { createdAt: 'x"><img src=y>' }];
  const html = backupsMarkup({ canExport: true, archives, language: 'nl' });
  const buttons = [...html.matchAll(/<button class="button" type="button" data-archive="(\d+)">(.*?)<\/button>/g)];
  assert.deepEqual(
    buttons.map((match) => [match[1], match[2]]),
    [
      ['0', 'Kopie 1 · 7-3-2025 bewaren'],
      ['1', 'Kopie 2 · 7-3-2025 bewaren'],
      ['2', 'Kopie 3 bewaren'],
      ['3', 'Kopie 4 bewaren'],
    ],
  );
  assert.match(html, /<summary>Eerdere lokale reservekopieën \(4\)<\/summary>/);
  assert.ok(!html.includes('<img src=y>'));
  assert.equal(reserveLabel(9, undefined, 'nl'), 'Kopie 10 bewaren');
});

test('a copy saved to a file is shown as saved, and only a saved mark of true counts', () => {
  const archives = [{ createdAt: String(NOON), saved: true }, { saved: 'yes' }, { saved: true }];
  const html = backupsMarkup({ canExport: true, archives, language: 'nl' });
  const labels = [...html.matchAll(/data-archive="\d+">(.*?)<\/button>/g)].map((match) => match[1]);
  assert.deepEqual(labels, ['Kopie 1 · 7-3-2025 · opgeslagen', 'Kopie 2 bewaren', 'Kopie 3 · opgeslagen']);
});

test('the backups screen offers the export only for an own vault and the list only when copies exist', () => {
  const cases = [
    [{ canExport: true, archives: [] }, false, false],
    [{ canExport: false, archives: [] }, true, false],
    [{ canExport: true, archives: [{}] }, false, true],
  ];
  for (const [options, disabled, listed] of cases) {
    const html = backupsMarkup({ ...options, language: 'nl' });
    assert.equal(/id="backup-export" disabled/.test(html), disabled);
    assert.equal(html.includes('class="drive-extra"'), listed);
    assert.ok(html.includes('id="backup-import"'));
    assert.ok(html.includes('<p id="file-error" class="form-error" role="alert"></p>'));
  }
});

test('the restore screen warns of the replacement only when a vault is stored', () => {
  const warning = '<strong>Dit vervangt de kluis op dit apparaat.</strong> De huidige lokale kluis blijft als versleutelde reservekopie bewaard.';
  assert.ok(restoreMarkup({ replaces: true }).includes(warning));
  assert.ok(!restoreMarkup({ replaces: false }).includes('Dit vervangt'));
  for (const [html, id] of [
    [restoreMarkup({ replaces: false }), 'backup-password'],
    [archivePasswordMarkup(), 'archive-password'],
  ]) {
    assert.ok(html.includes(`<input id="${id}" type="password" autocomplete="current-password" required maxlength="4096">`));
    assert.ok(html.includes('<button class="button" type="button" data-action="close-modal">Annuleren</button>'));
  }
});

test('the English twin reads its texts from the catalog', async () => {
  const root = new URL('../../', import.meta.url);
  const catalog = JSON.parse(await readFile(new URL('native-ui/i18n/en.json', root), 'utf8'));
  const english = translateModule(await readFile(new URL('native-ui/locales/nl/file-tools.mjs', root), 'utf8'), catalog);
  for (const text of ['Backups and restore', 'Restore and open', 'Master password of the backup', 'Earlier local reserve copies (',
    'Excel exchange', 'Export readable data?', 'Save readable Excel file', 'Import items', 'add items', '>And ']) {
    assert.ok(english.includes(text), text);
  }
});

test('the import preview names at most eight titles and counts the rest', () => {
  const items = (n) => Array.from({ length: n }, (_, i) => ({ title: `T${i + 1}` }));
  const cases = [
    [1, ['T1'], '<strong>1 item</strong> gevonden.', '1 item toevoegen'],
    [8, ['T1', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'T8'], '<strong>8 items</strong>', '8 items toevoegen'],
    [9, ['T1', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'T8', 'En nog 1…'], '<strong>9 items</strong>', '9 items toevoegen'],
    [2000, ['T1', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'T8', 'En nog 1992…'], '<strong>2000 items</strong>', '2000 items toevoegen'],
  ];
  for (const [count, entries, found, button] of cases) {
    const html = importPreviewMarkup({ items: items(count), similar: 0 });
    const list = html.match(/<ul class="import-preview">(.*?)<\/ul>/)[1];
    assert.deepEqual([...list.matchAll(/<li>(.*?)<\/li>/g)].map((m) => m[1]), entries);
    assert.ok(html.includes(found), found);
    assert.ok(html.includes(`id="import-confirm">${button}</button>`), button);
    assert.ok(!html.includes('dezelfde titel'));
  }
  assert.ok(importPreviewMarkup({ items: [{ title: '<img src=x>' }], similar: 0 }).includes('<li>&lt;img src=x&gt;</li>'));
  assert.ok(importPreviewMarkup({ items: items(3), similar: 1 }).includes('<p>1 item heeft dezelfde titel'));
  assert.ok(importPreviewMarkup({ items: items(3), similar: 2 }).includes('<p>2 items hebben dezelfde titel'));
});

test('an imported item is similar when type, title, username and url all match an item of the vault', () => {
  const base = { type: 'login', title: 'Bank', username: 'anna', url: 'https://bank.example' };
  const vault = [{ ...base, type: undefined }, { ...base, type: 'note', title: 'Notitie', deletedAt: '2026-01-01T00:00:00Z' }];
  const cases = [
    [base, 1],
    [{ ...base, type: 'server' }, 0],
    [{ ...base, title: 'bank' }, 0],
    [{ ...base, username: 'anna ' }, 0],
    [{ ...base, url: 'https://bank.example/' }, 0],
    [{ ...base, type: 'note', title: 'Notitie' }, 1],
  ];
  for (const [item, expected] of cases) {
    assert.equal(similarCount([item], vault), expected, JSON.stringify(item));
  }
});

// A stand-in for the `#modal` dialog: it keeps the markup it is given and hands out, by id or by
// `data-archive`, a control that records its listeners, so that a test can press it.
class Control {
  constructor(dataset = {}) {
    this.dataset = dataset;
    this.listeners = [];
    this.textContent = '';
  }

  addEventListener(type, listener) {
    this.listeners.push([type, listener]);
  }

  focus() {}

  async press() {
    for (const [type, listener] of this.listeners) if (type === 'click') await listener({ preventDefault() {} });
  }
}

function standInDialog() {
  let markup = '';
  let controls = new Map();
  return {
    open: false,
    showModal() {
      this.open = true;
    },
    get innerHTML() {
      return markup;
    },
    set innerHTML(html) {
      markup = html;
      controls = new Map();
    },
    querySelector(selector) {
      const id = /^#([\w-]+)$/.exec(selector)?.[1];
      if (!id || !markup.includes(`id="${id}"`)) return null;
      if (!controls.has(id)) controls.set(id, new Control());
      return controls.get(id);
    },
    querySelectorAll(selector) {
      assert.equal(selector, '[data-archive]');
      return [...markup.matchAll(/data-archive="(\d+)"/g)].map(([, position]) => {
        if (!controls.has(selector + position)) controls.set(selector + position, new Control({ archive: position }));
        return controls.get(selector + position);
      });
    },
  };
}

// The backups screen over a stand-in dialog: `read` answers read_record, `session` is the open vault.
function backupsScreen({ session, read }) {
  const dialog = standInDialog();
  const sent = [];
  const toasts = [];
  let current = session;
  let reads = 0;
  const tools = fileTools({
    dialog,
    getSession: () => current,
    readRecord: async () => {
      reads += 1;
      return read();
    },
    system: async (command, args) => {
      sent.push([command, args]);
      return { saved: true };
    },
    restore: async () => assert.fail('no restore'),
    append: async () => assert.fail('no import'),
    close: () => {
      dialog.open = false;
    },
    toast: (text) => toasts.push(text),
    errorText: (error) => error.message,
    language: () => 'nl',
  });
  const labels = () => [...dialog.innerHTML.matchAll(/data-archive="\d+">(.*?)<\/button>/g)].map(([, label]) => label);
  return {
    tools, dialog, sent, toasts, labels,
    reads: () => reads,
    replaceSession: (next) => {
      current = next;
    },
  };
}

const OWN = { key: 'session-1', envelope: { data: 'AAAA' }, entries: [], demo: false };
const DEMO = { demo: true, entries: [] };
const COPIES = { envelope: null, meta: {}, archives: [{ createdAt: '2025-03-07T12:00:00Z', envelope: {} }, { envelope: {} }] };

test('the backups screen lists the reserve copies of this device whoever has it open; only an own vault saves one', async () => {
  const cases = [
    ['the own vault', OWN, [['export_file', { sessionId: 'session-1', kind: 'backup', archiveIndex: 1, archivePassword: null }]],
      ['Je versleutelde back-up is bewaard.']],
    ['the demonstration vault', DEMO, [], ['Open je eigen kluis om een bestand te exporteren.']],
    ['no vault', null, [], ['Open je eigen kluis om een bestand te exporteren.']],
  ];
  for (const [name, session, sends, shows] of cases) {
    const screen = backupsScreen({ session, read: () => COPIES });
    await screen.tools.backups();
    assert.equal(screen.reads(), 1, name);
    assert.equal(screen.dialog.open, true, name);
    assert.match(screen.dialog.innerHTML, /<summary>Eerdere lokale reservekopieën \(2\)<\/summary>/, name);
    assert.deepEqual(screen.labels(), ['Kopie 1 · 7-3-2025 bewaren', 'Kopie 2 bewaren'], name);
    assert.equal(/id="backup-export" disabled/.test(screen.dialog.innerHTML), session !== OWN, name);
    await screen.dialog.querySelectorAll('[data-archive]')[1].press();
    assert.deepEqual(screen.sent, sends, name);
    assert.deepEqual(screen.toasts, shows, name);
  }
});

test('the backups screen shows nothing when the record cannot be read or the vault changed meanwhile', async () => {
  const cases = [
    ['an unreadable record', () => {
      throw new Error('Je kluisbestand is beschadigd.');
    }, ['Je kluisbestand is beschadigd.']],
    ['the demonstration vault left while reading', (screen) => {
      screen.replaceSession(null);
      return COPIES;
    }, []],
  ];
  for (const [name, read, shows] of cases) {
    const screen = backupsScreen({ session: DEMO, read: () => read(screen) });
    await screen.tools.backups();
    assert.equal(screen.dialog.open, false, name);
    assert.equal(screen.dialog.innerHTML, '', name);
    assert.deepEqual(screen.toasts, shows, name);
    assert.deepEqual(screen.sent, [], name);
  }
});
