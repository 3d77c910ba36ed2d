// Makes the English twin of a Dutch page module: every text the user sees or hears (a string, a
// template piece between inserted values, and inside markup a run of text between tags or the value
// of aria-label, title, placeholder or alt) whose trimmed content is a catalog key gets the key's
// English value, its surrounding white space kept. Every other byte of the module stays as it is, so
// the two sets run the same code.
import * as acorn from 'acorn';

const PARSE_OPTIONS = { ecmaVersion: 'latest', sourceType: 'module' };
const TEXT_ATTRIBUTES = new Set(['aria-label', 'title', 'placeholder', 'alt']);
const SIMPLE_ESCAPES = { n: '\n', t: '\t', r: '\r', b: '\b', f: '\f', v: '\v' };

// A literal's raw source turned into its value, with the source offset where each character of the
// value starts (and one more entry for the end), so that a replaced range maps back onto the source.
function cook(source, start, end) {
  let text = '';
  const offsets = [];
  let at = start;
  const push = (chars, from) => {
    for (let i = 0; i < chars.length; i += 1) offsets.push(from);
    text += chars;
  };
  while (at < end) {
    const char = source[at];
    if (char !== '\\') {
      push(char, at);
      at += 1;
      continue;
    }
    const from = at;
    const next = source[at + 1];
    at += 2;
    if (next in SIMPLE_ESCAPES) push(SIMPLE_ESCAPES[next], from);
    else if (next === '\r' || next === '\n' || next === '\u2028' || next === '\u2029') {
      if (next === '\r' && source[at] === '\n') at += 1; // a line continuation adds nothing
    } else if (next === 'x') {
      push(String.fromCharCode(parseInt(source.slice(at, at + 2), 16)), from);
      at += 2;
    } else if (next === 'u' && source[at] === '{') {
      const close = source.indexOf('}', at);
      push(String.fromCodePoint(parseInt(source.slice(at + 1, close), 16)), from);
      at = close + 1;
    } else if (next === 'u') {
      push(String.fromCharCode(parseInt(source.slice(at, at + 4), 16)), from);
      at += 4;
    } else if (next === '0' && !/[0-9]/.test(source[at] ?? '')) push('\0', from);
    else push(next, from);
  }
  offsets.push(end);
  return { text, offsets };
}

// A value written back into a literal of the given kind: "'", '"' or '`'.
function encode(value, kind) {
  let out = '';
  for (let i = 0; i < value.length; i += 1) {
    const char = value[i];
    if (char === '\\') out += '\\\\';
    else if (char === '\n') out += '\\n';
    else if (char === '\r') out += '\\r';
    else if (char === '\u2028') out += '\\u2028';
    else if (char === '\u2029') out += '\\u2029';
    else if (char === kind) out += `\\${char}`;
    else if (kind === '`' && char === '$' && value[i + 1] === '{') out += '\\$';
    else out += char;
  }
  return out;
}

// The markup reader's position, carried from one piece of a text to the next across inserted values.
function textState() {
  return { mode: 'text', attribute: '', quote: '' };
}

// Splits one piece into the ranges that count as texts, advancing `state`. A `<` opens a tag only
// before a letter, "/" or "!", so a plain sentence is one run of text.
function markupTexts(text, state) {
  const ranges = [];
  let from = 0;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (state.mode === 'text') {
      if (char === '<' && /[A-Za-z/!]/.test(text[i + 1] ?? '')) {
        ranges.push({ from, to: i, attribute: '' });
        state.mode = 'tag';
      }
    } else if (state.mode === 'tag') {
      if (char === '>') {
        state.mode = 'text';
        from = i + 1;
      } else if (/[^\s=/"'<>]/.test(char)) {
        const name = /^[^\s=/"'<>]+/.exec(text.slice(i))[0];
        state.attribute = name.toLowerCase();
        i += name.length - 1;
        state.mode = 'name';
      }
    } else if (state.mode === 'name') {
      if (char === '=') state.mode = 'equals';
      else if (char === '>') {
        state.mode = 'text';
        from = i + 1;
      } else if (!/\s/.test(char)) {
        state.mode = 'tag';
        i -= 1;
      }
    } else if (state.mode === 'equals') {
      if (char === '"' || char === "'") {
        state.mode = 'value';
        state.quote = char;
        from = i + 1;
      } else if (!/\s/.test(char)) {
        state.mode = 'unquoted';
      }
    } else if (state.mode === 'unquoted') {
      if (/\s/.test(char)) state.mode = 'tag';
      else if (char === '>') {
        state.mode = 'text';
        from = i + 1;
      }
    } else if (state.mode === 'value' && char === state.quote) {
      ranges.push({ from, to: i, attribute: state.attribute });
      state.mode = 'tag';
    }
  }
  if (state.mode === 'text' || state.mode === 'value') {
    ranges.push({ from, to: text.length, attribute: state.mode === 'value' ? state.attribute : '' });
  }
  return ranges.filter((range) => range.attribute === '' || TEXT_ATTRIBUTES.has(range.attribute));
}

// The literals that make one text: a template, or a chain of `+` whose operands are strings,
// templates and other expressions. Its pieces are the stretches between inserted values; adjacent
// literals with nothing inserted between them form one piece.
function collectParts(node, parts, nested) {
  if (node.type === 'BinaryExpression' && node.operator === '+') {
    collectParts(node.left, parts, nested);
    collectParts(node.right, parts, nested);
  } else if (node.type === 'Literal' && typeof node.value === 'string') {
    parts.push({ start: node.start + 1, end: node.end - 1, kind: node.raw[0] });
  } else if (node.type === 'TemplateLiteral') {
    node.quasis.forEach((quasi, index) => {
      parts.push({ start: quasi.start, end: quasi.end, kind: '`' });
      if (index < node.expressions.length) {
        parts.push(null);
        nested.push(node.expressions[index]);
      }
    });
  } else {
    parts.push(null);
    nested.push(node);
  }
}

function piecesOf(parts, source) {
  const pieces = [];
  let current = [];
  for (const part of parts) {
    if (part === null) {
      if (current.length) pieces.push(current);
      current = [];
      pieces.push(null);
      continue;
    }
    current.push({ ...part, ...cook(source, part.start, part.end) });
  }
  if (current.length) pieces.push(current);
  return pieces;
}

// The source edits that put `value` in place of the piece's characters [from, to): the value goes
// where the range starts, and the range's characters in later literals of the piece are dropped.
function replaceRange(chunks, from, to, value, edits) {
  let base = 0;
  let placed = false;
  for (const chunk of chunks) {
    const localFrom = Math.max(from - base, 0);
    const localTo = Math.min(to - base, chunk.text.length);
    if (localFrom < localTo) {
      edits.push({ start: chunk.offsets[localFrom], end: chunk.offsets[localTo], text: placed ? '' : encode(value, chunk.kind) });
      placed = true;
    }
    base += chunk.text.length;
  }
}

function translateRange(chunks, text, range, table, edits) {
  const slice = text.slice(range.from, range.to);
  const core = slice.trim();
  if (!core || !Object.hasOwn(table, core)) return false;
  const value = table[core];
  if (range.attribute && /["'<>]/.test(value)) {
    throw new Error(`the English text for ${JSON.stringify(core)} cannot stand in an attribute`);
  }
  const lead = slice.length - slice.trimStart().length;
  replaceRange(chunks, range.from + lead, range.from + lead + core.length, value, edits);
  return true;
}

function translateText(node, source, table, edits) {
  const parts = [];
  const nested = [];
  collectParts(node, parts, nested);
  const state = textState();
  for (const chunks of piecesOf(parts, source)) {
    if (chunks === null) continue;
    const text = chunks.map((chunk) => chunk.text).join('');
    const ranges = markupTexts(text, state);
    // A whole piece that is a key, markup fragments included, goes first.
    if (translateRange(chunks, text, { from: 0, to: text.length, attribute: '' }, table, edits)) continue;
    for (const range of ranges) translateRange(chunks, text, range, table, edits);
  }
  return nested;
}

// Nodes whose strings name things rather than say them: module paths and plain property keys.
function skipsString(parent, key) {
  if (!parent) return false;
  if (key === 'source' && /^(Import|Export)/.test(parent.type)) return true;
  if (key === 'key' && (parent.type === 'Property' || parent.type === 'PropertyDefinition') && !parent.computed) return true;
  if (key === 'property' && parent.type === 'MemberExpression' && !parent.computed) return true;
  return false;
}

function isTextNode(node) {
  return (
    (node.type === 'Literal' && typeof node.value === 'string') ||
    node.type === 'TemplateLiteral' ||
    (node.type === 'BinaryExpression' && node.operator === '+')
  );
}

function walk(node, visit, parent = null, key = null) {
  if (!node || typeof node.type !== 'string') return;
  if (visit(node, parent, key) === false) return;
  for (const [field, child] of Object.entries(node)) {
    if (field === 'type' || field === 'start' || field === 'end') continue;
    if (Array.isArray(child)) child.forEach((item) => walk(item, visit, node, field));
    else if (child && typeof child.type === 'string') walk(child, visit, node, field);
  }
}

// `table` maps each Dutch text to its English text. Returns the English module's source.
export function translateModule(source, table) {
  const tree = acorn.parse(source, PARSE_OPTIONS);
  const edits = [];
  const visit = (node, parent, key) => {
    if (skipsString(parent, key)) return false;
    if (node.type === 'TaggedTemplateExpression') {
      walk(node.tag, visit, node, 'tag');
      node.quasi.expressions.forEach((expression) => walk(expression, visit, node, 'expression'));
      return false;
    }
    if (!isTextNode(node)) return true;
    const nested = translateText(node, source, table, edits);
    for (const inner of nested) walk(inner, visit, node, 'inserted');
    return false;
  };
  walk(tree, visit);
  edits.sort((a, b) => b.start - a.start);
  let out = source;
  for (const edit of edits) out = out.slice(0, edit.start) + edit.text + out.slice(edit.end);
  return out;
}

// The English `native-messages` module: the catalog as one object literal, handed to the translator.
export function catalogModule(table) {
  return (
    '// Generated at build time from the English message catalog. Do not edit.\n' +
    "import { nativeMessageTranslator } from './message-translation.mjs';\n\n" +
    `const CATALOG = ${JSON.stringify(table, null, 2)};\n\n` +
    'export const translateNativeMessage = nativeMessageTranslator(CATALOG);\n'
  );
}
