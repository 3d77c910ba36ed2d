import { test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

// vault.mjs reaches the bridge's module, and through it a module that the build generates.
const { validateEnvelope, validateEntries, checkAhead, decodeBase64, jpegDimensions, isDateTime } = await import('../../native-ui/locales/nl/vault.mjs');

const b64 = (length, fill = 7) => Buffer.alloc(length, fill).toString('base64');

const envelope = (patch = {}) => ({
  format: 'orvel-vault',
  version: 6,
  kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 600000, salt: b64(32) },
  cipher: { name: 'AES-GCM', iv: b64(12) },
  data: b64(40),
  passwordWrap: { salt: b64(32, 1), iv: b64(12, 2), data: b64(48, 3) },
  ...patch,
});

test('envelope check refuses each fault with its own text', () => {
  const cases = [
    ['version 6 without its password wrap', envelope({ passwordWrap: undefined }), 'Deze kluis mist de beveiligde wachtwoordsleutel.'],
    ['version 4 with a null password wrap', envelope({ version: 4, passwordWrap: null }), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['version 4 with a null recovery', (() => { const e = envelope({ version: 4, recovery: null }); delete e.passwordWrap; return e; })(), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['salt of 31 bytes', envelope({ kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 600000, salt: b64(31) } }), 'Ongeldige kluisinstellingen.'],
    ['data with padding bits set', envelope({ data: `${b64(40).slice(0, -2)}B=` }), 'Ongeldige kluiscodering.'],
    ['100,000 iterations', envelope({ kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: 100000, salt: b64(32) } }), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['iterations as text', envelope({ kdf: { name: 'PBKDF2', hash: 'SHA-256', iterations: '600000', salt: b64(32) } }), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['empty data', envelope({ data: '' }), 'Deze kluis is onvolledig.'],
    ['15 bytes of data', envelope({ data: b64(15) }), 'Deze kluis is onvolledig.'],
    ['data that is not base64', envelope({ data: 'ab$d' }), 'Ongeldige kluiscodering.'],
    ['three padding signs', envelope({ data: 'A===' }), 'Ongeldige kluiscodering.'],
    ['a wrap that is not an object', envelope({ passwordWrap: 'x' }), 'Ongeldige kluiscodering.'],
    ['recovery data of 47 bytes', envelope({ recovery: { iv: b64(12), data: b64(47) } }), 'Ongeldige kluisinstellingen.'],
    ['another format', envelope({ format: 'other' }), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['version 7', envelope({ version: 7 }), 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['no object at all', null, 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['an array', [], 'Dit is geen ondersteunde Vesmar-back-up.'],
  ];
  for (const [name, value, text] of cases) {
    if (value && value.passwordWrap === undefined && 'passwordWrap' in value) delete value.passwordWrap;
    assert.throws(() => validateEnvelope(value), { message: text }, name);
  }
});

test('envelope check keeps only the known properties, in order, with the same texts', () => {
  const input = envelope({ extra: 1, recovery: { iv: b64(12, 9), data: b64(48, 8), more: true } });
  input.kdf = { salt: input.kdf.salt, iterations: 600000, hash: 'SHA-256', name: 'PBKDF2', other: 2 };
  const out = validateEnvelope(input);
  assert.deepEqual(Object.keys(out), ['format', 'version', 'kdf', 'cipher', 'data', 'recovery', 'passwordWrap']);
  assert.deepEqual(Object.keys(out.kdf), ['name', 'hash', 'iterations', 'salt']);
  assert.equal(out.kdf.salt, input.kdf.salt);
  assert.equal(out.data, input.data);
  assert.deepEqual(out.recovery, { iv: input.recovery.iv, data: input.recovery.data });
  const old = envelope({ version: 3 });
  delete old.passwordWrap;
  assert.equal(Object.hasOwn(validateEnvelope(old), 'passwordWrap'), false);
});

test('strict base64 decodes canonical text only', () => {
  assert.equal(decodeBase64('', 0), '');
  assert.equal(decodeBase64('QUJD'), 'ABC');
  assert.equal(decodeBase64('QUI='), 'AB');
  assert.throws(() => decodeBase64('QUJ='), { message: 'Ongeldige kluiscodering.' });
  assert.throws(() => decodeBase64('QUI'), { message: 'Ongeldige kluiscodering.' });
  assert.throws(() => decodeBase64('QU I='), { message: 'Ongeldige kluiscodering.' });
  assert.throws(() => decodeBase64('QUI=', 3), { message: 'Ongeldige kluisinstellingen.' });
  assert.throws(() => decodeBase64(12), { message: 'Ongeldige kluiscodering.' });
  // Characters outside the alphabet anywhere in the text, also those a table by character code could
  // mistake for one of its own, and padding that is not at the end.
  for (const text of ['QU=I', '=QUI', 'Q=U=', 'QU-_', 'QUI\u0000', 'QU\u00c9=', '\u0141UJD', 'QUJD\n', 'QU\u{1F600}']) {
    assert.throws(() => decodeBase64(text), { message: 'Ongeldige kluiscodering.' }, JSON.stringify(text));
  }
});

test('strict base64 takes exactly the texts that encode back to themselves, whatever the last character', () => {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (const last of alphabet) {
    for (const text of [`QU${last}=`, `Q${last}==`, `QUJD${last}Q==`]) {
      const bytes = Buffer.from(text, 'base64');
      if (bytes.toString('base64') === text) {
        assert.equal(decodeBase64(text), bytes.toString('latin1'), text);
        assert.equal(validateEnvelope(envelope({ data: `${b64(18)}${text}` })).data, `${b64(18)}${text}`, text);
      } else {
        assert.throws(() => decodeBase64(text), { message: 'Ongeldige kluiscodering.' }, text);
        assert.throws(() => validateEnvelope(envelope({ data: `${b64(18)}${text}` })), { message: 'Ongeldige kluiscodering.' }, text);
      }
    }
  }
});

test('an envelope the check gave out is checked again whenever any of its members changes', () => {
  const given = validateEnvelope(envelope({ recovery: { iv: b64(12), data: b64(48) } }));
  const again = validateEnvelope(given);
  assert.notEqual(again, given, 'a fresh object, as a full check gives');
  assert.deepEqual(again, given);
  const changes = [
    ['data with padding bits set', (e) => { e.data = `${b64(40).slice(0, -2)}B=`; }, 'Ongeldige kluiscodering.'],
    ['data too short', (e) => { e.data = b64(15); }, 'Deze kluis is onvolledig.'],
    ['a salt of 31 bytes', (e) => { e.kdf.salt = b64(31); }, 'Ongeldige kluisinstellingen.'],
    ['fewer iterations', (e) => { e.kdf.iterations = 100000; }, 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['another cipher', (e) => { e.cipher.name = 'AES-CBC'; }, 'Dit is geen ondersteunde Vesmar-back-up.'],
    ['an iv of 11 bytes', (e) => { e.cipher.iv = b64(11); }, 'Ongeldige kluisinstellingen.'],
    ['recovery data of 47 bytes', (e) => { e.recovery.data = b64(47); }, 'Ongeldige kluisinstellingen.'],
    ['the password wrap taken away', (e) => { delete e.passwordWrap; }, 'Deze kluis mist de beveiligde wachtwoordsleutel.'],
    ['a wrap salt that is not base64', (e) => { e.passwordWrap.salt = '$'.repeat(44); }, 'Ongeldige kluiscodering.'],
    ['an older version', (e) => { e.version = 4; }, 'Dit is geen ondersteunde Vesmar-back-up.'],
  ];
  for (const [name, change, text] of changes) {
    const kept = validateEnvelope(given);
    assert.deepEqual(validateEnvelope(kept), given, `${name}: the sound envelope passes`);
    change(kept);
    assert.throws(() => validateEnvelope(kept), { message: text }, name);
  }
  // A member added is dropped, as by a full check.
  const extended = validateEnvelope(given);
  extended.extra = 1;
  assert.deepEqual(validateEnvelope(extended), given);
});

const jpeg = (...segments) => Buffer.from([0xff, 0xd8, ...segments.flat()]).toString('latin1');
const frame = (marker, width, height) => [0xff, marker, 0x00, 0x11, 0x08, height >> 8, height & 255, width >> 8, width & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];

test('the JPEG frame reader finds the first frame header and nothing else', () => {
  const app0 = [0xff, 0xe0, 0x00, 0x06, 1, 2, 3, 4];
  assert.deepEqual(jpegDimensions(jpeg(app0, frame(0xc0, 800, 600))), { width: 800, height: 600 });
  assert.deepEqual(jpegDimensions(jpeg([0xff, 0xff], frame(0xc2, 2560, 1))), { width: 2560, height: 1 });
  assert.deepEqual(jpegDimensions(jpeg([0xff, 0xd0], frame(0xc1, 3, 4))), { width: 3, height: 4 });
  assert.equal(jpegDimensions(jpeg(frame(0xc3, 8, 8))), null, 'lossless frames are passed over');
  assert.equal(jpegDimensions(jpeg([0xff, 0xda, 0, 4, 0, 0], frame(0xc0, 8, 8))), null, 'start of scan ends the search');
  assert.equal(jpegDimensions(jpeg([0xff, 0xe0, 0x00, 0x01, 0, 0], frame(0xc0, 8, 8))), null, 'length below 2');
  assert.equal(jpegDimensions(jpeg([0xff, 0xe0, 0x01, 0x00, 0, 0])), null, 'segment past the end');
  assert.equal(jpegDimensions(jpeg([0xff, 0xc0, 0x00, 0x07, 8, 0, 1, 0, 1, 0])), null, 'frame header too short');
  assert.equal(jpegDimensions(jpeg([0x00, 0xc0, 0x00, 0x07, 8, 0, 1, 0, 1, 0])), null, 'no marker byte');
  assert.equal(jpegDimensions('\xff\xd8\xff'), null);
  const whole = jpeg(app0, frame(0xc0, 800, 600));
  for (let cut = 0; cut < whole.length - 8; cut += 1) {
    assert.equal(jpegDimensions(whole.slice(0, cut)), null, `prefix of ${cut} bytes`);
  }
});

test('date-times are strict RFC 3339 with a real date and an offset', () => {
  for (const text of ['2024-01-02T03:04:05Z', '2024-01-02 03:04:05Z', '2024-02-29T23:59:59.123456+01:00', '2000-02-29t00:00:00z', '2024-01-02x03:04:05-23:59']) {
    assert.equal(isDateTime(text), true, text);
  }
  for (const text of ['2024-01-02T03:04:05', '2024-02-30T00:00:00Z', '2023-02-29T00:00:00Z', '1900-02-29T00:00:00Z', '2024-13-01T00:00:00Z', '2024-01-02T24:00:00Z', '2024-01-02T03:04:05+24:00', '2024-01-02T03:04:05.Z', '2024-01-02T03:04:05Z ', '2024-1-02T03:04:05Z', '2024-01-02T03:04:05\u00e9Z', '2024-01-02\u00e903:04:05Z']) {
    assert.equal(isDateTime(text), false, text);
  }
});

const item = (patch = {}) => ({
  id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789abc',
  title: 'Bank',
  username: 'me',
  password: 'pw',
  url: 'bank.example',
  notes: '',
  createdAt: '2024-01-02T03:04:05Z',
  updatedAt: '2024-01-02T03:04:05Z',
  favorite: false,
  ...patch,
});

test('item check reports each kind of fault with its own text', () => {
  const cases = [
    ['2,001 items', Array.from({ length: 2001 }, () => ({})), 'Ongeldige kluisinhoud.'],
    ['not a list', {}, 'Ongeldige kluisinhoud.'],
    ['the same id twice', [item(), item()], 'Ongeldig kluisitem.'],
    ['a title of spaces', [item({ title: '  \u00a0 ' })], 'Ongeldig kluisitem.'],
    ['a null deletedAt', [item({ deletedAt: null })], 'Ongeldig kluisitem.'],
    ['a type without fields', [item({ type: 'login' })], 'Ongeldig itemtype of ongeldige velden.'],
    ['a field its type does not name', [item({ type: 'login', fields: { host: 'x' } })], 'Ongeldig itemveld.'],
    ['a port as a number', [item({ type: 'server', fields: { port: 22 } })], 'Ongeldig itemveld.'],
    ['a null extraFields', [item({ extraFields: null })], 'Ongeldige extra velden.'],
    ['an extra field with a fifth property', [item({ extraFields: [{ id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789abd', label: 'a', value: '', secret: false, more: 1 }] })], 'Ongeldig extra veld.'],
    ['a picture that is not a JPEG', [item({ image: { mime: 'image/jpeg', data: 'QUJD', width: 1, height: 1 } })], 'Ongeldige afbeelding.'],
    ['a picture with bad base64', [item({ image: { mime: 'image/jpeg', data: 'QUJ=', width: 1, height: 1 } })], 'Ongeldige afbeelding.'],
  ];
  for (const [name, value, text] of cases) assert.throws(() => validateEntries(value), { message: text }, name);
});

test('a picture must match its frame header', () => {
  const data = Buffer.from(jpeg(frame(0xc0, 800, 600)), 'latin1').toString('base64');
  assert.equal(validateEntries([item({ image: { mime: 'image/jpeg', data, width: 800, height: 600 } })])[0].image.width, 800);
  assert.throws(() => validateEntries([item({ image: { mime: 'image/jpeg', data, width: 801, height: 600 } })]), { message: 'Ongeldige afbeelding.' });
});

test('a picture checked once is checked again whenever any of its members changes', () => {
  const sound = Buffer.from(jpeg(frame(0xc0, 800, 600)), 'latin1').toString('base64');
  const other = Buffer.from(jpeg(frame(0xc0, 640, 480)), 'latin1').toString('base64');
  const image = { mime: 'image/jpeg', data: sound, width: 800, height: 600 };
  const save = () => validateEntries([item({ image })])[0].image;
  assert.deepEqual(save(), { mime: 'image/jpeg', data: sound, width: 800, height: 600 });
  const changes = [
    ['a picture of another frame size', () => { image.data = other; }],
    ['a width of its own', () => { image.width = 801; }],
    ['another kind of picture', () => { image.mime = 'image/png'; }],
    ['data that is no JPEG', () => { image.data = 'QUJD'; }],
  ];
  for (const [name, change] of changes) {
    Object.assign(image, { mime: 'image/jpeg', data: sound, width: 800, height: 600 });
    assert.equal(save().width, 800, `${name}: the sound picture passes`);
    change();
    assert.throws(save, { message: 'Ongeldige afbeelding.' }, name);
  }
  // What a save hands on is its own copy: changing it changes nothing the next check relies on.
  Object.assign(image, { mime: 'image/jpeg', data: sound, width: 800, height: 600 });
  save().width = 1;
  assert.equal(save().width, 800);
});

test('item check drops unknown properties and never changes a kept text', () => {
  const [out] = validateEntries([item({ title: ' a ', secretSauce: 1, image: null, type: 'server', fields: { port: '65536' }, extraFields: [] })]);
  assert.deepEqual(Object.keys(out), ['id', 'title', 'username', 'password', 'url', 'notes', 'createdAt', 'updatedAt', 'favorite', 'type', 'fields', 'extraFields']);
  assert.equal(out.title, ' a ');
});

test('an item checked once is checked again whenever it changes, and its id still counts in the list', () => {
  const extra = { id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789abd', label: 'pin', value: '1234', secret: true };
  const sound = () => item({ type: 'server', fields: { port: '22' }, extraFields: [{ ...extra }] });
  const other = item({ id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789abe' });
  const changes = [
    ['a title of spaces', (it) => { it.title = '   '; }, 'Ongeldig kluisitem.'],
    ['a date that does not exist', (it) => { it.updatedAt = '2024-02-30T00:00:00Z'; }, 'Ongeldig kluisitem.'],
    ['an id taken by the item before it', (it) => { it.id = other.id; }, 'Ongeldig kluisitem.'],
    ['a field its type does not name', (it) => { it.fields.colour = 'x'; }, 'Ongeldig itemveld.'],
    ['an extra field without a label', (it) => { it.extraFields[0].label = ''; }, 'Ongeldig extra veld.'],
    ['a second extra field with the same id', (it) => { it.extraFields.push({ ...extra }); }, 'Ongeldig extra veld.'],
    ['a favourite that is no boolean', (it) => { it.favorite = 'yes'; }, 'Ongeldig kluisitem.'],
  ];
  for (const [name, change, text] of changes) {
    const it = sound();
    const first = validateEntries([other, it]);
    assert.deepEqual(validateEntries([other, it]), first, `${name}: the sound item passes again as it did`);
    change(it);
    assert.throws(() => validateEntries([other, it]), { message: text }, name);
  }
  // The same sound item twice in one list is one id twice.
  const twice = sound();
  validateEntries([twice]);
  assert.throws(() => validateEntries([twice, twice]), { message: 'Ongeldig kluisitem.' });
  // A member the check drops is dropped again once it appears.
  const grown = sound();
  validateEntries([grown]);
  grown.secretSauce = 1;
  assert.equal(Object.hasOwn(validateEntries([grown])[0], 'secretSauce'), false);
  // What a check hands on is the caller's own copy: changed, it vouches for nothing.
  const kept = sound();
  validateEntries([kept])[0].title = ' ';
  kept.title = ' ';
  assert.throws(() => validateEntries([kept]), { message: 'Ongeldig kluisitem.' }, 'a changed copy');
  kept.title = 'Bank';
  validateEntries([kept]);
  validateEntries([kept])[0].extraFields[0].label = '';
  kept.extraFields[0].label = '';
  assert.throws(() => validateEntries([kept]), { message: 'Ongeldig extra veld.' }, 'a copy changed deeper down');
});

// The page checks the items in the background after a drawing, so that the first save finds them
// checked; what the save then accepts or refuses must be what it would without that.
test('an item checked ahead is refused or passed by the save exactly as one that was not', () => {
  const faulty = [
    ['a title of spaces', item({ title: '  ' }), 'Ongeldig kluisitem.'],
    ['a field its type does not name', item({ type: 'login', fields: { host: 'x' } }), 'Ongeldig itemveld.'],
    ['a picture that is not a JPEG', item({ image: { mime: 'image/jpeg', data: 'QUJD', width: 1, height: 1 } }), 'Ongeldige afbeelding.'],
  ];
  for (const [name, it, text] of faulty) {
    assert.doesNotThrow(() => checkAhead(it), name);
    assert.throws(() => validateEntries([it]), { message: text }, name);
  }
  // Each checked alone, two items of one id are still one id twice in the list.
  const first = item();
  const second = item({ title: 'Bank 2' });
  checkAhead(first);
  checkAhead(second);
  assert.throws(() => validateEntries([first, second]), { message: 'Ongeldig kluisitem.' });
  // Changed after its check, an item is checked again.
  const changed = item({ id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789abf' });
  checkAhead(changed);
  changed.updatedAt = '2024-02-30T00:00:00Z';
  assert.throws(() => validateEntries([changed]), { message: 'Ongeldig kluisitem.' });
  const sound = item({ id: '3f2c1a7e-8b9d-4c6e-a1f0-123456789ab0' });
  const unchecked = structuredClone(sound);
  checkAhead(sound);
  assert.deepEqual(validateEntries([sound]), validateEntries([unchecked]));
});
