// How an English page module is made from its Dutch twin: which texts change and what stays byte for
// byte, on small modules written for the case.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogModule, translateModule } from '../../tools/page_english/english-module.mjs';

const table = {
  Opslaan: 'Save',
  Sluiten: 'Close',
  Niet: "Don't",
  'Zeg "hoi"': 'Say "hi"',
  'Wil je': 'Delete',
  'voorgoed verwijderen?': 'permanently?',
  'Zoeken in je kluis': 'Search your vault',
  'Sluit de deur.\n\nZet thee.': 'Close the door.\n\nMake tea.',
  '" alt="Afbeelding bij': '" alt="Picture of',
  Leeg: '',
  'Met ${geld}': 'With ${money}',
  Kop: 'He said "no"',
  'Minder < meer': 'Less < more',
};

describe('the English twin of a module', () => {
  const cases = [
    ['a string keeps the white space around its text', "x = '  Opslaan ';", "x = '  Save ';"],
    ['both quote kinds take the value with their own escapes', `a = "Zeg \\"hoi\\""; b = 'Niet';`, `a = "Say \\"hi\\""; b = 'Don\\'t';`],
    [
      'template pieces between inserted values are translated one by one',
      'q = `Wil je <strong>${name}</strong> voorgoed verwijderen?`;',
      'q = `Delete <strong>${name}</strong> permanently?`;',
    ],
    [
      'inside markup: text runs and the four text attributes; tags, classes and data- attributes stay',
      `m = '<button class="Opslaan" data-label="Opslaan" aria-label="Sluiten" title="Opslaan"><span>Opslaan</span></button>';`,
      `m = '<button class="Opslaan" data-label="Opslaan" aria-label="Close" title="Save"><span>Save</span></button>';`,
    ],
    [
      'placeholder and alt, an unquoted attribute and an entity beside the text',
      `m = '<input placeholder="Opslaan" value=Opslaan><img alt="Sluiten" src="Sluiten.png"><i>&larr;</i> Opslaan';`,
      `m = '<input placeholder="Save" value=Opslaan><img alt="Close" src="Sluiten.png"><i>&larr;</i> Save';`,
    ],
    [
      'an attribute value cut by an inserted value, the tag continued in the next literal',
      "m = `<button data-id=\"${id}\" ` + `aria-label=\"Sluiten ${n}\">${icon}Opslaan</button>`;",
      "m = `<button data-id=\"${id}\" ` + `aria-label=\"Close ${n}\">${icon}Save</button>`;",
    ],
    [
      'a tag left open by a piece is still a tag after the inserted value',
      "o = `<option value=\"a\"${on ? ' selected' : ''}>Opslaan</option>`;",
      "o = `<option value=\"a\"${on ? ' selected' : ''}>Save</option>`;",
    ],
    [
      'a whole piece that is a key goes first, markup fragment or not',
      '`<img src="${src}" alt="Afbeelding bij ${title}">`',
      '`<img src="${src}" alt="Picture of ${title}">`',
    ],
    ["literals joined by '+' are one text", "t = 'Zoeken in ' +\n  'je kluis';", "t = 'Search your vault' +\n  '';"],
    ['escaped line breaks are read and written back', "p = 'Sluit de deur.\\n\\nZet thee.';", "p = 'Close the door.\\n\\nMake tea.';"],
    ['a template gets "${" escaped in a value', 'g = `Met \\${geld}`;', 'g = `With \\${money}`;'],
    ['an empty value leaves the white space', "e = ' Leeg ' + n;", "e = '  ' + n;"],
    [
      'texts without an entry, property keys, module paths, comments and tagged templates stay',
      "import x from './Opslaan.mjs';\n// Opslaan\nconst o = { Opslaan: 1, 'Sluiten': 2 };\nconst r = String.raw`Opslaan`;\nconst s = 'Opslaan!';",
      "import x from './Opslaan.mjs';\n// Opslaan\nconst o = { Opslaan: 1, 'Sluiten': 2 };\nconst r = String.raw`Opslaan`;\nconst s = 'Opslaan!';",
    ],
    [
      'a "<" that opens no tag is text, and strings inside inserted values are texts of their own',
      "c = `<p>Minder < meer</p>${ok ? 'Opslaan' : 'Sluiten'} Opslaan`;",
      "c = `<p>Less < more</p>${ok ? 'Save' : 'Close'} Save`;",
    ],
    ['real line breaks inside a template are white space', 'h = `\n    Opslaan\n  `;', 'h = `\n    Save\n  `;'],
  ];
  for (const [name, dutch, english] of cases) {
    test(name, () => assert.equal(translateModule(dutch, table), english));
  }

  test('a value that would break the attribute it lands in is refused', () => {
    assert.throws(() => translateModule(`m = '<b title="Kop">x</b>';`, table), /attribute/);
    assert.equal(translateModule(`m = '<b>Kop</b>';`, table), `m = '<b>He said "no"</b>';`);
  });

  test('a module that is not JavaScript is refused', () => {
    assert.throws(() => translateModule("x = 'Opslaan", table));
  });
});

describe('the English native-messages module', () => {
  test('holds the catalog as one object literal in its order and hands it to the translator', () => {
    const source = catalogModule({ 'Extra veld {}': 'Extra field {}', 'Map bijgewerkt': 'Folder updated' });
    assert.match(source, /^import \{ nativeMessageTranslator \} from '\.\/message-translation\.mjs';$/m);
    assert.match(source, /export const translateNativeMessage = nativeMessageTranslator\(CATALOG\);/);
    const literal = source.slice(source.indexOf('{\n'), source.indexOf('};') + 1);
    assert.deepEqual(Object.keys(JSON.parse(literal)), ['Extra veld {}', 'Map bijgewerkt']);
  });
});
