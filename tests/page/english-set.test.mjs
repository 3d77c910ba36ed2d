// Every Dutch page module, whoever wrote it, and its English twin as the build makes it: the twin
// parses and differs only inside strings and template pieces.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import * as acorn from 'acorn';
import { catalogModule, translateModule } from '../../tools/page_english/english-module.mjs';

const root = new URL('../../', import.meta.url);
const dutchFolder = new URL('native-ui/locales/nl/', root);
const catalog = JSON.parse(await readFile(new URL('native-ui/i18n/en.json', root), 'utf8'));
const names = (await readdir(dutchFolder)).filter((name) => name.endsWith('.mjs')).sort();
const OPTIONS = { ecmaVersion: 'latest', sourceType: 'module' };
const TEXT_TOKENS = new Set(['string', 'template']);

function tokens(source) {
  return [...acorn.tokenizer(source, OPTIONS)].map((token) => ({
    type: token.type.label,
    value: TEXT_TOKENS.has(token.type.label) ? null : token.value,
  }));
}

describe('the English set', () => {
  for (const name of names.filter((name) => name !== 'native-messages.mjs')) {
    test(name, async () => {
      const dutch = await readFile(new URL(name, dutchFolder), 'utf8');
      const english = translateModule(dutch, catalog);
      acorn.parse(english, OPTIONS);
      assert.deepEqual(tokens(english), tokens(dutch));
    });
  }

  test('native-messages is the catalog translator, importing only from its own folder', () => {
    const tree = acorn.parse(catalogModule(catalog), OPTIONS);
    const imports = tree.body.filter((node) => node.type === 'ImportDeclaration').map((node) => node.source.value);
    assert.deepEqual(imports, ['./message-translation.mjs']);
  });

  test("app-info changes only in its copyright line", async () => {
    const metadata = JSON.parse(await readFile(new URL('native-ui/package.json', root), 'utf8'));
    // The shape the build's configuration compiler writes.
    const dutch =
      'export const APP_INFO = Object.freeze({\n' +
      `  name: "Vesmar",\n  version: "1.0.1",\n  author: ${JSON.stringify(metadata.author)},\n` +
      `  copyright: ${JSON.stringify(metadata.copyright)},\n  platform: "web",\n});\n`;
    const english = translateModule(dutch, catalog);
    const changed = english.split('\n').filter((line, index) => line !== dutch.split('\n')[index]);
    assert.deepEqual(changed, [`  copyright: ${JSON.stringify(catalog[metadata.copyright])},`]);
  });
});
