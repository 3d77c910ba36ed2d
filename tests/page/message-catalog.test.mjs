// The English message catalog: its own rules, and native texts shown through it the way the English
// interface's `native-messages` module shows them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile, copyFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as acorn from 'acorn';
import { catalogModule } from '../../tools/page_english/english-module.mjs';
import { nativeMessageTranslator } from '../../native-ui/locales/nl/message-translation.mjs';

const root = new URL('../../', import.meta.url);
const catalogText = await readFile(new URL('native-ui/i18n/en.json', root), 'utf8');
const catalog = JSON.parse(catalogText);
const entries = Object.entries(catalog);
const placeholders = (text) => text.split('{}').length - 1;
const count = (text, word) => text.split(word).length - 1;

// The translator as the English interface has it: the generated module, loaded from a folder of its own.
async function englishTranslator() {
  const folder = await mkdtemp(path.join(tmpdir(), 'vesmar-catalog-'));
  try {
    await copyFile(new URL('native-ui/locales/nl/message-translation.mjs', root), path.join(folder, 'message-translation.mjs'));
    await writeFile(path.join(folder, 'native-messages.mjs'), catalogModule(catalog));
    return (await import(pathToFileURL(path.join(folder, 'native-messages.mjs')).href)).translateNativeMessage;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

describe('the catalog file', () => {
  test('names every key once', () => {
    const tree = acorn.parseExpressionAt(catalogText, 0, { ecmaVersion: 'latest' });
    const seen = new Set();
    for (const property of tree.properties) {
      assert.ok(!seen.has(property.key.value), `twice: ${property.key.value}`);
      seen.add(property.key.value);
    }
    assert.equal(seen.size, entries.length);
  });

  test('keeps placeholders, the product word and the markup of every entry', () => {
    for (const [key, value] of entries) {
      assert.equal(typeof value, 'string', key);
      assert.equal(placeholders(value), placeholders(key), `placeholders: ${key}`);
      assert.equal(count(value, 'Vesmar'), count(key, 'Vesmar'), `product word: ${key}`);
      for (const mark of ['"', '<', '>', '=']) assert.equal(count(value, mark), count(key, mark), `${mark} in ${key}`);
      if (!key.includes('{}')) assert.ok(!value.includes('{') || !value.includes('}'), key);
    }
  });

  test('holds the telling entries as given', () => {
    const telling = {
      'nl-NL': 'en-US',
      'Zomer-tulpenhoek-87!': 'Glacier-fogs-93!',
      'Zomer-tulpenhoek-lamp!': 'Glacier-fogs-lamp!',
      'Fake-lampje-sleutelbos!': 'Fake-lampje-keycodes!',
      'FAKE-SLEUTEL-NUL-RECHTS': 'FAKE-SLEUTEL-NIL-USE',
      'Map bijgewerkt': 'Folder updated',
      Later: 'Later',
      'Via iCloud Drive': 'Via iCloud Drive',
      'Via iCloud Drive ·': 'Via iCloud Drive ·',
      'Vesmar-demo': 'Vesmar-demo',
    };
    for (const [key, value] of Object.entries(telling)) assert.equal(catalog[key], value, key);
  });

  // The host's own texts reach the English interface through the catalog; a missing entry leaves an
  // English user reading Dutch. Only the texts the catalog leaves out on purpose may be missing.
  test('has an entry for every Dutch text of the host', async () => {
    const header = await readFile(new URL('app/src/messages/messages.h', root), 'utf8');
    const texts = [...header.matchAll(/std::string_view k\w+ =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g)].map((match) =>
      [...match[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((piece) => JSON.parse(`"${piece[1]}"`)).join(''),
    );
    assert.ok(texts.includes('Kopiëren is afgebroken.'), 'the header is read');
    const unchanged = new Set(['Opslagfout.', 'Unsupported language.', 'App storage is unavailable.', 'The language preference could not be saved.']);
    const patterns = entries.filter(([key]) => key.includes('{}')).map(([key]) =>
      new RegExp(`^${key.split('{}').map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('[\\s\\S]*')}$`),
    );
    const missing = texts.filter((text) => !unchanged.has(text) && !Object.hasOwn(catalog, text) && !patterns.some((pattern) => pattern.test(text)));
    assert.deepEqual(missing, []);
  });

  // The file dialogs speak the interface language from a small table of the window's own; its English
  // must be the catalog's wherever both hold a text, and every dialog title of the host must be in it.
  test("agrees with the file dialogs' own English", async () => {
    const source = await readFile(new URL('app/src/shell/dialog_texts.cpp', root), 'utf8');
    const wordings = new Map([...source.matchAll(/Wording\{"((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\}/g)].map((match) => [match[1], match[2]]));
    assert.ok(wordings.get('_Annuleren') === '_Cancel', 'the table is read');
    for (const [dutch, english] of wordings) {
      if (Object.hasOwn(catalog, dutch)) assert.equal(english, catalog[dutch], dutch);
    }
    const drive = await readFile(new URL('app/src/messages/drive.h', root), 'utf8');
    const titles = [...drive.matchAll(/std::string_view k\w+Title = "((?:[^"\\]|\\.)*)";/g)].map((match) => match[1]);
    assert.ok(titles.length > 0, 'the drive texts are read');
    for (const title of titles) assert.ok(wordings.has(title), `no English for the dialog title ${title}`);
  });

  test("has the build metadata's copyright line", async () => {
    const metadata = JSON.parse(await readFile(new URL('native-ui/package.json', root), 'utf8'));
    assert.ok(Object.hasOwn(catalog, metadata.copyright));
    assert.notEqual(catalog[metadata.copyright], metadata.copyright);
  });
});

const translate = await englishTranslator();

describe('native texts in the English interface', () => {
  const column = 'Unknown column ‘{}’. Use the columns from a Vesmar export.';
  const cases = [
    ['an exact key', 'Map bijgewerkt', 'Folder updated'],
    [
      'row 4 under the longer pattern, tried before "Extra veld {}"',
      'Extra veld op rij 4 is geen geldige Vesmar-veldnotatie.',
      'Extra field on row 4 is not valid Vesmar field notation.',
    ],
    ['the shorter pattern for what only it matches', 'Extra veld Pincode', 'Extra field Pincode'],
    [
      'a column name kept with its quotation marks',
      'Onbekende kolom ‘Wacht’woord’. Gebruik de kolommen uit een Vesmar-export.',
      column.replace('{}', 'Wacht’woord'),
    ],
    ['a row number', 'Rij 14 bevat gegevens onder een lege kolomnaam.', 'Row 14 contains data under an empty column name.'],
    ['an empty capture', 'Rij  bevat een Excel-fout. Corrigeer die eerst.', 'Row  contains an Excel error. Correct it first.'],
    ['a capture over line breaks', 'Onbekend itemtype op rij 3\n4.', 'Unknown item type on row 3\n4.'],
    ['a text without an entry', 'Opslagfout.', 'Opslagfout.'],
    ['an English text of the native side', 'The language preference could not be saved.', 'The language preference could not be saved.'],
    ['names an object inherits', 'toString', 'toString'],
    ['', 'constructor', 'constructor'],
  ];
  for (const [name, message, expected] of cases) {
    test(name || message, () => assert.equal(translate(message), expected));
  }

  test('a pattern text past 10,000 characters is shown as it is', () => {
    const long = `Rij ${'9'.repeat(10000)} bevat gegevens onder een lege kolomnaam.`;
    assert.ok(translate(long) === long);
  });

  test('a value that is not a text comes back as it is', () => {
    const value = { message: 'Map bijgewerkt' };
    assert.equal(translate(value), value);
    assert.equal(translate(undefined), undefined);
  });

  test('an exact key is found at any length; a pattern only up to 10,000 characters', () => {
    const long = 'x'.repeat(10001);
    const own = nativeMessageTranslator({ [long]: 'long', 'Rij {} x': 'Row {} x' });
    assert.equal(own(long), 'long');
    const atLimit = `Rij ${'1'.repeat(9994)} x`;
    const pastLimit = `Rij ${'1'.repeat(9995)} x`;
    assert.equal(atLimit.length, 10000);
    assert.ok(own(atLimit) === `Row ${'1'.repeat(9994)} x`, 'a text of exactly 10,000 characters is matched');
    assert.ok(own(pastLimit) === pastLimit, 'a longer text is not');
  });
});
