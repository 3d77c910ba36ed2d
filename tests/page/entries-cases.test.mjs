// Runs the item-list cases shared with the native core (tests/fixtures/entries-cases.json, described
// in its "$comment") against the page's validateEntries: the same verdict on every case and, for a
// valid list, the same normalised list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import './page-modules.mjs';

// vault.mjs reaches the bridge's module, and through it a module that the build generates.
const { validateEntries } = await import('../../native-ui/locales/nl/vault.mjs');

const fixtures = new URL('../fixtures/', import.meta.url);
const table = JSON.parse(readFileSync(new URL('entries-cases.json', fixtures), 'utf8'));

const files = new Map();
const fileBytes = (name) => {
  if (!files.has(name)) files.set(name, readFileSync(new URL(name, fixtures)));
  return files.get(name);
};

const isGenerator = (value) => ['$repeat', '$concat', '$array', '$jpeg'].some((key) => Object.hasOwn(value, key));

function substitute(value, index) {
  if (typeof value === 'string') return value.replaceAll('{i}', index);
  if (Array.isArray(value)) return value.map((element) => substitute(element, index));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, substitute(member, index)]));
  }
  return value;
}

function jpeg({ $jpeg: name, length, patch }) {
  let bytes = Buffer.from(fileBytes(name));
  if (length !== undefined) {
    const sized = Buffer.alloc(length);
    bytes.copy(sized, 0, 0, Math.min(length, bytes.length));
    bytes = sized;
  }
  for (const [offset, byte] of patch ?? []) bytes[offset] = byte;
  return bytes.toString('base64');
}

function expand(value) {
  if (Array.isArray(value)) return value.map(expand);
  if (!value || typeof value !== 'object') return value;
  if (!isGenerator(value)) return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, expand(member)]));
  if (Object.hasOwn(value, '$repeat')) return value.$repeat.repeat(value.times);
  if (Object.hasOwn(value, '$concat')) return value.$concat.map(expand).join('');
  if (Object.hasOwn(value, '$array')) {
    return Array.from({ length: value.count }, (_, i) => expand(substitute(value.$array, String(i).padStart(12, '0'))));
  }
  return jpeg(value);
}

// The page keeps its own member order; the table writes byte order. Order carries no meaning to the
// host, so both sides are compared with their keys sorted.
function sorted(value) {
  if (Array.isArray(value)) return value.map(sorted);
  if (!value || typeof value !== 'object') return value;
  return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])]));
}

const verdict = (input) => {
  try {
    return { valid: true, output: validateEntries(input) };
  } catch (error) {
    return { valid: false, message: error.message };
  }
};

test('the page and the core agree on every shared item-list case', () => {
  const cases = table.cases.filter((c) => !c.numberSyntax);
  assert.ok(cases.length > 0);
  for (const c of cases) {
    const result = verdict(expand(c.input));
    assert.equal(result.valid, c.valid, `${c.name}${result.message ? `: ${result.message}` : ''}`);
    if (c.valid) assert.equal(JSON.stringify(sorted(result.output)), JSON.stringify(sorted(expand(c.output))), c.name);
  }
});
