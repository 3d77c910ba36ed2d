// The password field of the two entry forms and its eye button as their markup gives them, and the
// one way the page shows and hides a secret field.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './page-modules.mjs';

const { setupEntryMarkup, showSecret } = await import('../../native-ui/locales/nl/setup-entry.mjs');
const { phoneUnlockMarkup } = await import('../../native-ui/locales/nl/phone-unlock.mjs');
const { recoverMarkup } = await import('../../native-ui/locales/nl/safety-markup.mjs');

// The attributes of the first element of `markup` that matches `tag` and carries `mark`.
function attributes(markup, tag, mark) {
  const element = markup.match(new RegExp(`<${tag}\\b[^>]*${mark}[^>]*>`))?.[0];
  assert.ok(element, `no <${tag}> with ${mark}`);
  return Object.fromEntries([...element.matchAll(/\s([\w-]+)(?:="([^"]*)")?/g)].map(([, name, value]) => [name, value ?? '']));
}

const FORMS = [
  {
    form: 'create',
    markup: setupEntryMarkup({ brand: '', step: 'create', version: '1.0.1', ready: true, error: '' }),
    field: { autocomplete: 'new-password', minlength: '12', placeholder: 'Minimaal 12 tekens' },
  },
  {
    form: 'unlock',
    markup: phoneUnlockMarkup({ brand: '', password: true, message: '', storageError: '', ready: true }),
    field: { autocomplete: 'current-password', minlength: undefined, placeholder: 'Je hoofdwachtwoord' },
  },
];

describe('the entry forms', () => {
  for (const { form, markup, field } of FORMS) {
    test(`${form}: the password field and an eye button outside the Tab order, not pressed`, () => {
      const master = attributes(markup, 'input', 'id="master"');
      assert.deepEqual(
        [master.type, master.autocomplete, master.required, master.maxlength, master.minlength, master.placeholder],
        ['password', field.autocomplete, '', '4096', field.minlength, field.placeholder],
      );
      assert.equal(master['aria-keyshortcuts'], 'Alt+F8');
      const eye = attributes(markup, 'button', 'data-input="master"');
      assert.deepEqual(
        [eye['data-action'], eye['aria-label'], eye['aria-pressed'], eye.tabindex],
        ['toggle-input', 'Hoofdwachtwoord tonen', 'false', '-1'],
      );
    });
  }

  test('the eye button of a dialog form stays in the Tab order', () => {
    const eye = attributes(recoverMarkup({ hasRecovery: true, notice: '' }), 'button', 'data-input="recover-new"');
    assert.equal(eye.tabindex, undefined);
    assert.equal(eye['aria-pressed'], 'false');
  });
});

describe('showing a secret field', () => {
  const button = () => {
    const set = new Map();
    return { set, setAttribute: (name, value) => set.set(name, value) };
  };

  for (const [shown, type, pressed, label] of [
    [true, 'text', 'true', 'Waarde verbergen'],
    [false, 'password', 'false', 'Waarde tonen'],
  ]) {
    test(`${shown ? 'shown' : 'hidden'}: the field's type, the button pressed or not, and what a press does`, () => {
      for (const from of ['password', 'text']) {
        const input = { type: from };
        const eye = button();
        showSecret(input, eye, shown);
        assert.equal(input.type, type);
        assert.deepEqual(Object.fromEntries(eye.set), { 'aria-pressed': pressed, 'aria-label': label });
      }
    });
  }

  test('a field without a button is shown and hidden all the same', () => {
    const input = { type: 'password' };
    showSecret(input, null, true);
    assert.equal(input.type, 'text');
  });
});
