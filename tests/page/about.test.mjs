// About, the language form and the privacy statement as markup: values from the native side escaped,
// the version and platform as the facts say, and the statement a plain fragment in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const { aboutMarkup, versionLabel, platformName } = await import('../../native-ui/locales/nl/about.mjs');
const { languageMarkup, privacyMarkup } = await import('../../native-ui/locales/nl/settings.mjs');
const { PRIVACY, privacyContent } = await import('../../native-ui/locales/nl/privacy-content.mjs');

const facts = { version: '1.0.1', platform: 'windows', author: 'Vesmar-ontwikkelaars', copyright: '© 2026 Vesmar-ontwikkelaars.' };
const versionRow = (html) => html.match(/<dt>Appversie<\/dt><dd>(.*?)<\/dd>/)[1];
const platformRow = (html) => html.match(/<dt>Platform<\/dt><dd>(.*?)<\/dd>/)[1];

test('the version shows when the facts carry a text, and is named missing otherwise', () => {
  const cases = [
    [facts, 'Versie 1.0.1', '1.0.1'],
    [{ ...facts, version: null }, 'Versie niet beschikbaar', 'Niet beschikbaar'],
    [{ ...facts, version: '' }, 'Versie niet beschikbaar', 'Niet beschikbaar'],
    [{ ...facts, version: 7 }, 'Versie niet beschikbaar', 'Niet beschikbaar'],
    [{}, 'Versie niet beschikbaar', 'Niet beschikbaar'],
    [{ ...facts, version: '2<b>' }, 'Versie 2&lt;b&gt;', '2&lt;b&gt;'],
  ];
  for (const [info, label, row] of cases) {
    assert.equal(versionLabel(info), label);
    assert.equal(versionRow(aboutMarkup(info)), row);
  }
  assert.equal(versionLabel(null), 'Versie niet beschikbaar');
  assert.equal(versionRow(aboutMarkup()), 'Niet beschikbaar');
});

test('platforms are named by the table, anything else is this device', () => {
  const cases = [
    ['windows', 'Windows'], ['macos', 'macOS'], ['ios', 'iPhone / iPad'], ['web', 'Webversie'],
    ['linux', 'Dit apparaat'], [undefined, 'Dit apparaat'], ['toString', 'Dit apparaat'], ['__proto__', 'Dit apparaat'],
  ];
  for (const [platform, name] of cases) {
    assert.equal(platformName(platform), name, String(platform));
    assert.equal(platformRow(aboutMarkup({ ...facts, platform })), name, String(platform));
  }
});

test('author, rights and licence reach the dialog as text', () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const html = aboutMarkup({ ...facts, author: hostile, copyright: hostile });
  assert.ok(!html.includes('<img src=x'));
  assert.ok(html.includes('Een app van <strong>&lt;img src=x onerror=alert(1)&gt;</strong>'));
  assert.ok(html.includes('<p class="about-rights">&lt;img src=x onerror=alert(1)&gt;</p>'));
  assert.ok(html.includes('<pre class="font-license">Licence &lt;b&gt;text&lt;/b&gt;\n  indented line</pre>'), 'line breaks and indents kept');
  assert.ok(aboutMarkup({ ...facts, author: null, copyright: null }).includes('<p class="about-rights"></p>'));
});

test('the About dialog is built in the order of its parts', () => {
  const html = aboutMarkup(facts);
  const order = [
    '<h2 id="modal-title">Over Vesmar</h2>',
    'class="about-identity"',
    'alt="Vesmar-kluis"',
    'class="about-version"',
    'class="about-copy"',
    'class="about-rights"',
    'class="about-libraries"',
    '<summary>Over je kluis en beveiliging</summary>',
    '<summary>Lettertype en licentie</summary>',
    'data-action="privacy-policy"',
    'data-action="close-modal"><span>Gereed</span>',
  ];
  let at = -1;
  for (const part of order) {
    const next = html.indexOf(part, at + 1);
    assert.ok(next > at, `${part} follows`);
    at = next;
  }
  assert.equal((html.match(/<details class="about-security">/g) ?? []).length, 2, 'both sections start closed');
});

test('the language form selects the current language and names both languages in their own', () => {
  for (const language of ['nl', 'en']) {
    const html = languageMarkup(language);
    assert.ok(html.includes(`<option value="${language}" lang="${language}" selected>`));
    assert.equal((html.match(/ selected/g) ?? []).length, 1);
    assert.ok(html.includes('<option value="en" lang="en"') && html.includes('>English</option>') && html.includes('>Nederlands</option>'));
    assert.ok(html.includes('<form id="language-form" class="about-copy">') && html.includes('type="submit">Toepassen</button>'));
  }
});

test('the privacy statement is a fixed fragment of six sections in each language', () => {
  assert.equal(privacyContent('nl'), PRIVACY.nl);
  for (const other of ['en', 'de', undefined]) assert.equal(privacyContent(other), PRIVACY.en);
  assert.notEqual(PRIVACY.nl, PRIVACY.en);
  for (const language of ['nl', 'en']) {
    const html = PRIVACY[language];
    assert.doesNotMatch(html, /<(script|form|a|img|input|button|iframe|style)\b|\son\w+=|href=|src=/i, language);
    const ids = [...html.matchAll(/<section id="([^"]+)"><h2>/g)].map((match) => match[1]);
    assert.equal(ids.length, 6, language);
    assert.equal(new Set(ids).size, 6, language);
    assert.match(html, /^<div class="document-heading"><p class="eyebrow">[^<]+<\/p><h3>/);
    assert.match(html, /<p class="meta">[^<]+<time data-policy-date datetime="\d{4}-\d{2}-\d{2}">/);
    assert.ok(html.includes('<div class="document-layout"><div class="document"><section'));
    assert.ok(privacyMarkup(language).includes(`<div class="about-copy privacy-copy">${html}</div>`));
  }
  assert.ok(PRIVACY.nl.includes('<p class="eyebrow">Jouw gegevens</p>'));
  assert.deepEqual(PRIVACY.nl.match(/<section id="[^"]+"/g), PRIVACY.en.match(/<section id="[^"]+"/g), 'same sections in both');
});
