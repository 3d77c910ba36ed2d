// The page's side of the vault: every envelope and item list is checked here before the page
// sends or keeps it. The item rules are the vault core's own, rule for rule, so that a list the core
// accepts can always be saved from the page and a list the core refuses never leaves it.
import { invoke } from './native.mjs';
import { ITEM_TYPES } from './types.mjs';

export const ITERATIONS = 600000;
export const MAX_BACKUP_BYTES = 24000000;

const MAX_ITEMS = 2000;
const MAX_EXTRA_FIELDS = 20;
const MAX_IMAGE_TEXT = 800000;
const MAX_IMAGE_BYTES = 600000;
const MAX_IMAGE_SIDE = 2560;

const TEXT = {
  encoding: 'Ongeldige kluiscodering.',
  settings: 'Ongeldige kluisinstellingen.',
  unsupported: 'Dit is geen ondersteunde Vesmar-back-up.',
  incomplete: 'Deze kluis is onvolledig.',
  noWrap: 'Deze kluis mist de beveiligde wachtwoordsleutel.',
  list: 'Ongeldige kluisinhoud.',
  item: 'Ongeldig kluisitem.',
  type: 'Ongeldig itemtype of ongeldige velden.',
  field: 'Ongeldig itemveld.',
  extras: 'Ongeldige extra velden.',
  extra: 'Ongeldig extra veld.',
  image: 'Ongeldige afbeelding.',
};

// The members each item type keeps in `fields`, with their greatest length in UTF-16 code units, read
// from the page's one table of item types; keys and limits must stay equal to the core's.
export const TYPE_FIELD_LIMITS = Object.freeze(
  Object.fromEntries(
    Object.entries(ITEM_TYPES).map(([key, type]) => [
      key,
      Object.freeze(Object.fromEntries(type.fields.filter((field) => !field.core).map((field) => [field.key, field.max]))),
    ]),
  ),
);

const fail = (text) => {
  throw new Error(text);
};

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const has = (value, key) => Object.prototype.hasOwnProperty.call(value, key);
const isText = (value) => typeof value === 'string';

// Equal as JSON values, whatever the order of the members: a check puts them in its own order, so
// the order is no part of its verdict.
function sameJson(a, b) {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((value, at) => sameJson(value, b[at]));
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => has(b, key) && sameJson(a[key], b[key]));
}

// ---------------------------------------------------------------------------------------------
// Strict base64

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
// By character code: 1 for the 64 characters of the alphabet. The vault's text runs to megabytes, and
// the web view walks it several times faster by this table than by a regular expression.
const IN_ALPHABET = new Uint8Array(128);
for (let at = 0; at < ALPHABET.length; at += 1) IN_ALPHABET[ALPHABET.charCodeAt(at)] = 1;

// The alphabet's characters followed by at most two "=".
function base64Characters(text) {
  let end = text.length;
  if (end > 0 && text.charCodeAt(end - 1) === 0x3d) end -= 1;
  if (end > 0 && text.charCodeAt(end - 1) === 0x3d) end -= 1;
  for (let at = 0; at < end; at += 1) {
    const code = text.charCodeAt(at);
    if (code > 127 || IN_ALPHABET[code] === 0) return false;
  }
  return true;
}

function toBinary(text) {
  try {
    return atob(text);
  } catch {
    return fail(TEXT.encoding);
  }
}

// The number of bytes standard base64 with "=" padding stands for, refusing anything a second encoding
// would not give back character for character: with the alphabet, the length and the padding checked,
// that is a last character before the padding whose bits past the final byte are not zero. Checked
// without decoding, as the vault's text runs to megabytes and most of it is passed on as it stands.
function base64Bytes(value, length) {
  if (!isText(value) || value.length > MAX_BACKUP_BYTES || value.length % 4 !== 0 || !base64Characters(value)) {
    fail(TEXT.encoding);
  }
  const padding = value.endsWith('==') ? 2 : value.endsWith('=') ? 1 : 0;
  const bytes = (value.length / 4) * 3 - padding;
  if (length !== null && bytes !== length) fail(TEXT.settings);
  if (padding && ALPHABET.indexOf(value[value.length - padding - 1]) & (padding === 2 ? 0x0f : 0x03)) fail(TEXT.encoding);
  return bytes;
}

// Decodes standard base64 with "=" padding, refusing anything a second encoding would not give back
// byte for byte. Returns the bytes as a binary string (one char per byte), which is what the JPEG
// reader wants.
export function decodeBase64(value, length = null) {
  base64Bytes(value, length);
  return toBinary(value);
}

// A canonical text is its own re-encoding.
const canonical = (value, length = null) => {
  base64Bytes(value, length);
  return value;
};

// ---------------------------------------------------------------------------------------------
// Envelope

// Envelopes this check gave out, each with a copy of what it held then: an envelope the page kept and
// hands back (the base of every save) is passed again without reading its megabytes of text, as long
// as every member is what it was. The answer is always a fresh object, as a full check gives.
const soundEnvelopes = new WeakMap();

const copyEnvelope = (envelope) => {
  const copy = { ...envelope, kdf: { ...envelope.kdf }, cipher: { ...envelope.cipher } };
  if (envelope.recovery) copy.recovery = { ...envelope.recovery };
  if (envelope.passwordWrap) copy.passwordWrap = { ...envelope.passwordWrap };
  return copy;
};

export function validateEnvelope(value) {
  const known = isObject(value) ? soundEnvelopes.get(value) : undefined;
  const envelope = known && sameJson(known, value) ? copyEnvelope(known) : checkedEnvelope(value);
  soundEnvelopes.set(envelope, copyEnvelope(envelope));
  return envelope;
}

function checkedEnvelope(value) {
  if (
    !isObject(value) ||
    value.format !== 'orvel-vault' ||
    ![1, 2, 3, 4, 5, 6].includes(value.version) ||
    !isObject(value.kdf) ||
    value.kdf.name !== 'PBKDF2' ||
    value.kdf.hash !== 'SHA-256' ||
    value.kdf.iterations !== ITERATIONS ||
    !isObject(value.cipher) ||
    value.cipher.name !== 'AES-GCM'
  ) {
    fail(TEXT.unsupported);
  }
  const salt = canonical(value.kdf.salt, 32);
  const iv = canonical(value.cipher.iv, 12);
  if (base64Bytes(value.data, null) < 16) fail(TEXT.incomplete);
  if (value.version < 5 && (has(value, 'recovery') || has(value, 'passwordWrap'))) fail(TEXT.unsupported);

  const wrap = (record, fields) => {
    const source = isObject(record) ? record : {};
    const out = {};
    for (const [key, bytes] of fields) out[key] = canonical(source[key], bytes);
    return out;
  };
  const recovery = has(value, 'recovery') ? wrap(value.recovery, [['iv', 12], ['data', 48]]) : null;
  const passwordWrap = has(value, 'passwordWrap')
    ? wrap(value.passwordWrap, [['salt', 32], ['iv', 12], ['data', 48]])
    : null;
  if (value.version === 6 && !passwordWrap) fail(TEXT.noWrap);

  const envelope = {
    format: 'orvel-vault',
    version: value.version,
    kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: ITERATIONS, salt },
    cipher: { name: 'AES-GCM', iv },
    data: value.data,
  };
  if (recovery) envelope.recovery = recovery;
  if (passwordWrap) envelope.passwordWrap = passwordWrap;
  return envelope;
}

// ---------------------------------------------------------------------------------------------
// Item list

// A UUID text in any of the core's four forms: bare, grouped, grouped in braces, or as a URN.
const UUID = /^(?:[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}|urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;
export const isUuidText = (value) => isText(value) && UUID.test(value);

// Unicode White_Space, as the core reads it; JavaScript's \s differs (U+FEFF in, U+0085 out).
const BLANK = /^\p{White_Space}*$/u;
const isBlank = (text) => BLANK.test(text);

// Strict RFC 3339 with its offset; any one ASCII character separates date and time. A second 60
// is a leap second, allowed only where one can fall: at 23:59 UTC on the last day of a month.
const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})[\x00-\x7f](\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(?:[Zz]|([+-])(\d{2}):(\d{2}))$/;

const daysInMonth = (year, month) => {
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
};

export function isDateTime(value) {
  const match = isText(value) && DATE_TIME.exec(value);
  if (!match) return false;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  let offset = 0;
  if (match[7]) {
    const [offsetHour, offsetMinute] = [Number(match[8]), Number(match[9])];
    if (offsetHour > 23 || offsetMinute > 59) return false;
    offset = (offsetHour * 60 + offsetMinute) * (match[7] === '-' ? -1 : 1);
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  if (second < 60) return true;
  const utcMinutes = hour * 60 + minute - offset;
  if (utcMinutes === 23 * 60 + 59) return day === daysInMonth(year, month);
  return utcMinutes === -1 && day === 1;
}

const within = (value, max) => isText(value) && value.length <= max;

// The pixel size in the first baseline, extended or progressive frame header, or null.
export function jpegDimensions(bytes) {
  const n = bytes.length;
  const at = (i) => bytes.charCodeAt(i);
  if (n < 6 || at(0) !== 0xff || at(1) !== 0xd8 || at(2) !== 0xff) return null;
  let p = 2;
  for (;;) {
    if (at(p) !== 0xff) return null;
    let m = p;
    while (m < n && at(m) === 0xff) m += 1;
    if (m >= n) return null;
    const marker = at(m);
    let next;
    if (marker === 0x00 || marker === 0xd9 || marker === 0xda) return null;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      next = m + 1;
    } else {
      if (m + 2 >= n) return null;
      const length = (at(m + 1) << 8) | at(m + 2);
      if (length < 2 || m + 1 + length > n) return null;
      if (marker >= 0xc0 && marker <= 0xc2) {
        if (length < 8) return null;
        return { width: (at(m + 6) << 8) | at(m + 7), height: (at(m + 4) << 8) | at(m + 5) };
      }
      next = m + 1 + length;
    }
    if (next + 4 > n) return null;
    p = next;
  }
}

const isSide = (value) => Number.isInteger(value) && value >= 1 && value <= MAX_IMAGE_SIDE;

// Pictures found sound, by the object the item holds, with what was checked: a save checks again only
// a picture that is new or whose members changed since, as the verdict depends on nothing else.
const soundImages = new WeakMap();

function checkImage(image) {
  const known = isObject(image) ? soundImages.get(image) : undefined;
  if (known && known.data === image.data && known.mime === image.mime && known.width === image.width && known.height === image.height) {
    return { ...known };
  }
  const checked = fullyCheckedImage(image);
  soundImages.set(image, { ...checked });
  return checked;
}

function fullyCheckedImage(image) {
  try {
    if (!isObject(image) || image.mime !== 'image/jpeg' || !isText(image.data) || !isSide(image.width) || !isSide(image.height)) {
      fail(TEXT.image);
    }
    if (image.data.length > MAX_IMAGE_TEXT) fail(TEXT.image);
    const bytes = decodeBase64(image.data);
    if (bytes.length > MAX_IMAGE_BYTES) fail(TEXT.image);
    const size = jpegDimensions(bytes);
    if (!size || size.width !== image.width || size.height !== image.height) fail(TEXT.image);
    return { mime: 'image/jpeg', data: image.data, width: image.width, height: image.height };
  } catch {
    return fail(TEXT.image);
  }
}

function checkFields(type, fields) {
  if (!isText(type) || !has(TYPE_FIELD_LIMITS, type) || !isObject(fields)) fail(TEXT.type);
  const limits = TYPE_FIELD_LIMITS[type];
  const out = {};
  for (const key of Object.keys(fields)) {
    if (!has(limits, key) || !within(fields[key], limits[key])) fail(TEXT.field);
    out[key] = fields[key];
  }
  return out;
}

function checkExtraFields(list) {
  if (!Array.isArray(list) || list.length > MAX_EXTRA_FIELDS) fail(TEXT.extras);
  const ids = new Set();
  return list.map((extra) => {
    if (
      !isObject(extra) ||
      Object.keys(extra).some((key) => !['id', 'label', 'value', 'secret'].includes(key)) ||
      !isUuidText(extra.id) ||
      ids.has(extra.id) ||
      !within(extra.label, 80) ||
      isBlank(extra.label) ||
      !within(extra.value, 10000) ||
      typeof extra.secret !== 'boolean'
    ) {
      fail(TEXT.extra);
    }
    ids.add(extra.id);
    return { id: extra.id, label: extra.label, value: extra.value, secret: extra.secret };
  });
}

const TEXT_MEMBERS = [
  ['title', 100],
  ['username', 320],
  ['password', 1024],
  ['url', 2048],
  ['notes', 10000],
  ['createdAt', 40],
  ['updatedAt', 40],
];

function checkItem(item, ids) {
  if (!isObject(item) || !isUuidText(item.id) || ids.has(item.id)) fail(TEXT.item);
  ids.add(item.id);
  const out = { id: item.id };
  for (const [key, max] of TEXT_MEMBERS) {
    if (!within(item[key], max)) fail(TEXT.item);
    out[key] = item[key];
  }
  if (isBlank(item.title) || !isDateTime(item.createdAt) || !isDateTime(item.updatedAt)) fail(TEXT.item);
  if (typeof item.favorite !== 'boolean') fail(TEXT.item);
  out.favorite = item.favorite;
  if (has(item, 'deletedAt')) {
    if (!within(item.deletedAt, 40) || !isDateTime(item.deletedAt)) fail(TEXT.item);
    out.deletedAt = item.deletedAt;
  }
  if (has(item, 'type') || has(item, 'fields')) {
    out.fields = checkFields(item.type, item.fields);
    out.type = item.type;
  }
  if (has(item, 'extraFields')) out.extraFields = checkExtraFields(item.extraFields);
  if (has(item, 'image') && item.image !== null) out.image = checkImage(item.image);
  return reorder(out);
}

const ITEM_ORDER = [
  'id', 'title', 'username', 'password', 'url', 'notes', 'createdAt', 'updatedAt', 'favorite', 'deletedAt', 'type',
  'fields', 'extraFields', 'image',
];

function reorder(out) {
  const item = {};
  for (const key of ITEM_ORDER) if (has(out, key)) item[key] = out[key];
  return item;
}

// Items found sound, by the object the list holds, with what the check gave out for it: a save checks
// again only an item that is new or changed since, as an item's verdict depends on nothing but its
// own members and on the ids before it in the list, which are compared on every check.
const soundItems = new WeakMap();

// What a check hands on is the caller's own: the kept verdict is copied out, never lent.
function copyItem(item) {
  const copy = { ...item };
  if (copy.fields) copy.fields = { ...copy.fields };
  if (copy.extraFields) copy.extraFields = copy.extraFields.map((extra) => ({ ...extra }));
  if (copy.image) copy.image = { ...copy.image };
  return copy;
}

function checkKnownItem(item, ids) {
  const known = isObject(item) ? soundItems.get(item) : undefined;
  if (known && sameJson(item, known)) {
    if (ids.has(known.id)) fail(TEXT.item);
    ids.add(known.id);
    return copyItem(known);
  }
  const checked = checkItem(item, ids);
  soundItems.set(item, copyItem(checked));
  return checked;
}

// An item's check worked out ahead of the save that needs it: the check of an item is kept by the
// item object, so the save only compares. An item already checked is passed over (every drawing warms
// the whole list again; the save still compares it), and one that fails is left for the save to refuse.
export function checkAhead(item) {
  if (isObject(item) && soundItems.has(item)) return;
  try {
    checkKnownItem(item, new Set());
  } catch {
    // The save checks it again and answers with the check's message.
  }
}

export function validateEntries(list) {
  if (!Array.isArray(list) || list.length > MAX_ITEMS) fail(TEXT.list);
  const ids = new Set();
  return list.map((item) => checkKnownItem(item, ids));
}

// ---------------------------------------------------------------------------------------------
// Vault commands: every check runs before anything is sent.

export const createVault = (passphrase) => invoke('create_vault', { passphrase });

// The host answers with the envelope as it was sent. When the answer's is the same, the checked copy
// sent stands for it (as a check of it gives), and its megabytes are not walked a second time.
export async function unlockVault(envelope, passphrase) {
  const raw = validateEnvelope(envelope);
  const opened = await invoke('unlock_vault', { raw, passphrase });
  if (isObject(opened) && isObject(opened.envelope) && sameJson(opened.envelope, raw)) opened.envelope = validateEnvelope(raw);
  return opened;
}

export async function encryptEntries(sessionId, kdf, entries, base) {
  const checked = validateEntries(entries);
  const checkedBase = base === null || base === undefined ? null : validateEnvelope(base);
  return invoke('encrypt_entries', { sessionId, kdf, entries: checked, base: checkedBase });
}

export async function openWithKey(sessionId, envelope) {
  const raw = validateEnvelope(envelope);
  return invoke('open_with_key', { sessionId, raw });
}

export async function openVaultUpdate(session, envelope) {
  const checked = validateEnvelope(envelope);
  return { envelope: checked, entries: await openWithKey(session.key, checked) };
}

// ---------------------------------------------------------------------------------------------
// Password generator: every character comes from the web view's cryptographic source, without bias.

const PASSWORD_GROUPS = {
  lower: 'abcdefghijkmnopqrstuvwxyz',
  upper: 'ABCDEFGHJKLMNPQRSTUVWXYZ',
  digits: '23456789',
  symbols: '!@#$%&*+-=?',
};
const RANDOM_RANGE = 2 ** 32;

// Rejection sampling: numbers at or above the largest multiple of `limit` would favour the low
// answers, so they are drawn again.
export function randomInteger(limit) {
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > RANDOM_RANGE) fail('Ongeldig willekeurig bereik.');
  const cutOff = RANDOM_RANGE - (RANDOM_RANGE % limit);
  const draw = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(draw);
    if (draw[0] < cutOff) return draw[0] % limit;
  }
}

export function generatePassword(length = 24, options = {}) {
  if (!Number.isInteger(length) || length < 12 || length > 64) fail('Kies een lengte van 12 tot en met 64 tekens.');
  const groups = [PASSWORD_GROUPS.lower, PASSWORD_GROUPS.upper];
  if (options.numbers !== false) groups.push(PASSWORD_GROUPS.digits);
  if (options.symbols !== false) groups.push(PASSWORD_GROUPS.symbols);
  const alphabet = groups.join('');
  const pick = (from) => from[randomInteger(from.length)];
  const characters = groups.map(pick);
  while (characters.length < length) characters.push(pick(alphabet));
  for (let i = characters.length - 1; i > 0; i -= 1) {
    const j = randomInteger(i + 1);
    [characters[i], characters[j]] = [characters[j], characters[i]];
  }
  return characters.join('');
}
