// The page's modules as a set: start-up loads every module of its language set through the imports of
// app.mjs (the former pairing module among them, though nothing on this platform leads to it), and no
// module can send the former pairing's commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import * as acorn from 'acorn';
import { catalogModule, translateModule } from '../../tools/page_english/english-module.mjs';

const root = new URL('../../', import.meta.url);
const dutchFolder = new URL('native-ui/locales/nl/', root);
const catalog = JSON.parse(await readFile(new URL('native-ui/i18n/en.json', root), 'utf8'));
const names = (await readdir(dutchFolder)).filter((name) => name.endsWith('.mjs')).sort();
const dutch = new Map(await Promise.all(names.map(async (name) => [name, await readFile(new URL(name, dutchFolder), 'utf8')])));
const OPTIONS = { ecmaVersion: 'latest', sourceType: 'module' };
// Written by the build from its metadata and data files, beside the modules of locales/nl.
const GENERATED = ['app-info.mjs', 'font-license.mjs', 'record-writers.mjs', 'service-brands.mjs'];

// Every module a module names: imports with or without bindings, re-exports and dynamic imports.
function importsOf(source) {
  const named = [];
  const visit = (node) => {
    if (!node || typeof node.type !== 'string') return;
    if (['ImportDeclaration', 'ExportNamedDeclaration', 'ExportAllDeclaration', 'ImportExpression'].includes(node.type) && node.source) {
      named.push(node.source.value);
    }
    for (const value of Object.values(node)) {
      if (Array.isArray(value)) value.forEach(visit);
      else if (value && typeof value === 'object') visit(value);
    }
  };
  visit(acorn.parse(source, OPTIONS));
  return named;
}

// The modules that loading app.mjs loads, given each module's source in the set.
function loadedFrom(sources) {
  const loaded = new Set();
  const load = (name) => {
    if (loaded.has(name)) return;
    loaded.add(name);
    if (!sources.has(name)) return;
    for (const specifier of importsOf(sources.get(name))) {
      assert.match(specifier, /^\.\/[\w-]+\.mjs$/, `${name} imports ${specifier} from outside its own folder`);
      load(specifier.slice(2));
    }
  };
  load('app.mjs');
  return [...loaded].sort();
}

test('start-up loads every module of its language set, the former pairing module among them', () => {
  const english = new Map(
    [...dutch].map(([name, source]) => [name, name === 'native-messages.mjs' ? catalogModule(catalog) : translateModule(source, catalog)]),
  );
  const every = [...names, ...GENERATED].sort();
  assert.ok(every.includes('pairing.mjs'));
  assert.deepEqual(loadedFrom(english), every);
  // The Dutch translator passes every text through unchanged, so only the English set needs the
  // catalog's matcher.
  assert.deepEqual(loadedFrom(dutch), every.filter((name) => name !== 'message-translation.mjs'));
});

test('no page module names a command of the former pairing', () => {
  for (const [name, source] of dutch) {
    const texts = [...acorn.tokenizer(source, OPTIONS)].filter((token) => ['string', 'template'].includes(token.type.label));
    for (const command of ['connect_device', 'create_pairing_qr']) {
      assert.ok(!texts.some((token) => String(token.value).includes(command)), `${name} names ${command}`);
    }
  }
});
