import { test } from 'node:test';
import assert from 'node:assert/strict';
import { icon } from '../../native-ui/locales/nl/icons.mjs';
import { navigationIcon, typeIcon, typePicture, typePictureRules } from '../../native-ui/locales/nl/antique-icons.mjs';
import { TYPE_KEYS as TYPES } from '../../native-ui/locales/nl/types.mjs';

const body = (svg) => svg.replace(/<defs>.*<\/defs>/, '').replace(/^<svg[^>]*>/, '').replace(/(navigation|antique)-\d+/g, 'ID');
const ids = (markup) => [...markup.matchAll(/ id="([^"]+)"/g)].map((m) => m[1]);

test('line icons carry their fixed attributes and fall back to the key', () => {
  const star = icon('star', 'row-star');
  assert.match(star, /^<svg class="icon row-star" width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.65" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">/);
  assert.ok(star.includes('m12 3 2.8 5.7 6.2.9-4.5 4.4 1.1 6.2-5.6-3-5.6 3 1.1-6.2L3 9.6l6.2-.9Z'));
  assert.equal(icon('no-such-name'), icon('key'));
  assert.equal(icon('toString'), icon('key'));
  assert.match(icon('lock'), /^<svg class="icon" /);
});

test('every antique picture has ids of its own, never shared with another picture', () => {
  const markup = Array.from({ length: 2000 }, (_, i) => typeIcon(TYPES[i % TYPES.length])).join('') + navigationIcon('bin') + navigationIcon('settings');
  const all = ids(markup);
  assert.equal(new Set(all).size, all.length);
  assert.equal(all.length, 2000 * 6 + 2 * 2);
  for (const reference of markup.matchAll(/url\(#([^)]+)\)/g)) assert.ok(all.includes(reference[1]), reference[1]);
});

test('type and navigation pictures fall back as the set says', () => {
  // A type of the table that no drawing names would be drawn as a login without a word.
  for (const type of TYPES.filter((key) => key !== 'login')) assert.notEqual(body(typeIcon(type)), body(typeIcon('login')), type);
  assert.equal(body(typeIcon()), body(typeIcon('login')));
  assert.equal(body(typeIcon('spaceship')), body(typeIcon('login')));
  assert.equal(body(typeIcon('router')), body(typeIcon('wifi')));
  assert.equal(body(navigationIcon('elsewhere')), body(navigationIcon('categories')));
  assert.match(typeIcon('vault', 'nav-antique'), /^<img class="antique-icon nav-antique" src="\.\/favicon\.svg" alt="" aria-hidden="true">$/);
  assert.match(navigationIcon('favorites'), /^<svg class="antique-navigation" viewBox="0 0 40 40" aria-hidden="true" focusable="false"/);
  assert.match(typeIcon('api'), /^<svg class="antique-icon" viewBox="0 0 80 88" xmlns="http:\/\/www.w3.org\/2000\/svg" aria-hidden="true" focusable="false"><defs>/);
});

test('a class given to a picture loses every character that could leave its attribute', () => {
  const svg = typeIcon('login', 'tiny-antique" onload="x()<b>=\'');
  assert.match(svg, /^<svg class="antique-icon tiny-antique onloadxb" /);
  assert.match(typeIcon('vault', '"><script>'), /^<img class="antique-icon script" /);
});

// The workspace shows a type picture as the background its rule gives; the drawing behind each rule must
// be the type's own, falling back as the drawings do, and each rule must hold the whole drawing.
test('a type picture shows the type\'s own drawing through the rule of its type', () => {
  const rules = typePictureRules();
  const drawing = (markup) => {
    const key = /type-picture-([a-z]+)/.exec(markup)[1];
    const rule = new RegExp(`\\.type-picture-${key} \\{ background: url\\("data:image/svg\\+xml,([^"]+)"\\)`).exec(rules);
    return decodeURIComponent(rule[1]);
  };
  for (const [name, drawn] of [['login', 'login'], ['note', 'note'], ['router', 'wifi'], ['spaceship', 'login'], [undefined, 'login']]) {
    assert.equal(body(drawing(typePicture(name))), body(typeIcon(drawn)), String(name));
  }
  for (const name of TYPES) assert.equal(body(drawing(typePicture(name))), body(typeIcon(name)), name);
  // The drawing's gradients are found inside its image, under the ids it names.
  const inner = drawing(typePicture('database'));
  for (const reference of inner.matchAll(/url\(#([^)]+)\)/g)) assert.ok(ids(inner).includes(reference[1]), reference[1]);
  assert.equal(typePicture('server', 'nav-antique" onload="x()'), '<i class="antique-icon type-picture-server nav-antique onloadx" aria-hidden="true"></i>');
  assert.equal(typePicture('vault', 'filter-antique'), typeIcon('vault', 'filter-antique'));
});
