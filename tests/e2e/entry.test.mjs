// The entry screens, creating and unlocking, locking and the privacy cover, through the testhost's
// real commands and the production policy.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { lastToast, openPage, pageMissing, pausePageClock, startTesthost, toastCount, until, waitForReply } from './harness.mjs';

const skip = await pageMissing();
const PASSWORD = 'koperen lamp in de werkkamer';
const WIDE = { width: 1280, height: 850 };
const NARROW = { width: 375, height: 600 };

const ok = (reply) => {
  assert.ok(Object.hasOwn(reply, 'ok'), `command failed: ${reply.error}`);
  return reply.ok;
};

// A stored vault made through the host's own commands, optionally with items in it.
async function storeVault(host, entries = []) {
  const created = ok(await host.call('create_vault', { passphrase: PASSWORD }));
  let { envelope } = created;
  if (entries.length) {
    envelope = ok(await host.call('encrypt_entries', { sessionId: created.key, kdf: envelope.kdf, entries, base: envelope }));
  }
  ok(await host.call('write_record', { record: { envelope, meta: {}, archives: [] }, expectedData: null }));
  ok(await host.call('lock_sessions', {}));
  return envelope;
}

const vaultFile = (host) => path.join(host.dataDir, 'vault.json');

// The page on its first screen, with every policy refusal and every failed request of the app
// origin recorded.
async function started({ vault, entries, damaged, viewport = WIDE, pageClock = false } = {}) {
  const host = await startTesthost();
  let app = null;
  const close = async () => {
    await app?.close();
    await host.close();
  };
  try {
    await writeFile(path.join(host.dataDir, 'interface-language.v1'), 'nl');
    if (vault) await storeVault(host, entries);
    if (damaged !== undefined) await writeFile(vaultFile(host), damaged);
    app = await openPage(host, { viewport, pageClock });
    const missing = [];
    app.page.on('response', (response) => {
      if (response.status() >= 400) missing.push(response.url());
    });
    await app.load('/');
    await app.page.waitForSelector('main.auth-layout');
    return { host, app, page: app.page, missing, close };
  } catch (error) {
    await close();
    throw error;
  }
}

async function assertClean({ app, missing }) {
  assert.deepEqual(app.blocked, [], 'requests outside the app origin');
  assert.deepEqual(missing, [], 'requests outside the asset table');
  assert.deepEqual(await app.cspViolations(), [], 'policy violations');
}

async function fillCreateForm(page, repeated = PASSWORD) {
  await page.click('[data-action="setup-create"]');
  await page.fill('#master', PASSWORD);
  await page.fill('#confirm-master', repeated);
}

async function unlockFromLockedScreen(page, password = PASSWORD) {
  await page.click('[data-action="show-password"]');
  await page.waitForSelector('#master');
  await page.fill('#master', password);
  await page.click('.auth-submit');
}

// Fonts and the room picture in place before a screenshot: the picture is a style sheet's background,
// so it is loaded once more here and two frames are let through.
async function settled(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((resolve) => {
      const picture = new Image();
      picture.onload = resolve;
      picture.onerror = resolve;
      picture.src = '/assets/save-room.png';
    });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

const callsAfter = (app, index) => app.calls.slice(index);

// Waits until the page has sent `command` after the call at `index`; the reply need not be in.
const waitForCall = ({ app }, command, index) =>
  until(() => callsAfter(app, index).includes(command), `the page never sent ${command}`);

describe('start-up', { skip }, () => {
  test('reads the record, then asks the host its facts one after the other', async () => {
    const s = await started({ vault: true });
    try {
      await waitForReply(s.app, 'privacy_ready');
      assert.deepEqual(s.app.calls.slice(0, 8), [
        'app_info', // the language start-up
        'read_record',
        'app_info',
        'device_status',
        'service_icon_status',
        'drive_status',
        'read_record', // the start-up sync, which finds no folder
        'privacy_ready',
      ]);
      assert.equal(await s.page.textContent('.auth-content h1'), 'Je kluis is veilig.');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('a damaged vault.json is shown, blocks creating a vault and stays as it was', async () => {
    const damaged = '{"envelope": {"format": "orvel-vault"';
    const s = await started({ damaged });
    try {
      const error = await s.page.textContent('.auth-content .form-error');
      assert.equal(error, 'Je kluisbestand is beschadigd.');
      assert.equal(await s.page.isDisabled('[data-action="setup-create"]'), true);
      // Even a forced click on the disabled button, or the action sent some other way, refuses.
      await s.page.evaluate(() => {
        const button = document.querySelector('[data-action="setup-create"]');
        button.disabled = false;
        button.click();
      });
      assert.equal(await s.page.$('#auth-form'), null);
      assert.equal(await readFile(vaultFile(s.host), 'utf8'), damaged);
      assert.ok(!s.app.calls.includes('create_vault') && !s.app.calls.includes('write_record'));
    } finally {
      await s.close();
    }
  });
});

describe('creating a vault', { skip }, () => {
  test('from the setup screen; vault.json then opens with its password', async () => {
    const s = await started();
    try {
      await fillCreateForm(s.page);
      await s.page.click('.auth-submit');
      await s.page.waitForSelector('.workspace');
      // The new vault is written without reading the record first (the host checks that none is stored);
      // the sync that follows the creation reads it.
      const creation = s.app.calls.slice(s.app.calls.indexOf('create_vault'));
      assert.deepEqual(creation.filter((c) => ['create_vault', 'read_record', 'write_record'].includes(c)).slice(0, 3), [
        'create_vault', 'write_record', 'read_record',
      ]);
      const record = JSON.parse(await readFile(vaultFile(s.host), 'utf8'));
      assert.equal(record.envelope.version, 6);
      const opened = ok(await s.host.call('unlock_vault', { raw: record.envelope, passphrase: PASSWORD }));
      assert.deepEqual(opened.entries, []);

      // A new vault is offered a recovery key once its workspace stands; declined here.
      await s.page.waitForSelector('#modal[open] #credentials-form');
      await s.page.click('#modal [data-action="close-modal"]');
      await s.page.waitForFunction(() => !document.querySelector('#modal').open);

      // And the page itself opens it again after a lock.
      await s.page.click('[data-action="lock"]');
      await s.page.waitForSelector('[data-action="show-password"]');
      assert.equal(await lastToast(s.page), 'Je kluis is vergrendeld.');
      await unlockFromLockedScreen(s.page);
      await s.page.waitForSelector('.workspace');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('two different passwords send nothing', async () => {
    const s = await started();
    try {
      await fillCreateForm(s.page, `${PASSWORD}!`);
      await s.page.click('.auth-submit');
      assert.equal(await s.page.textContent('#auth-error'), 'De hoofdwachtwoorden komen nog niet overeen.');
      assert.ok(!s.app.calls.includes('create_vault'));
    } finally {
      await s.close();
    }
  });

  test('a vault stored meanwhile is kept, and the session made for the new one is ended', async () => {
    const s = await started();
    try {
      await fillCreateForm(s.page);
      const other = await storeVault(s.host);
      const before = await readFile(vaultFile(s.host), 'utf8');
      await s.page.click('.auth-submit');
      await s.page.waitForFunction(() => document.querySelector('#auth-error')?.textContent);
      assert.equal(await s.page.textContent('#auth-error'), 'Je kluis is ondertussen gewijzigd. Probeer opnieuw.');
      assert.equal(await s.page.$('.workspace'), null);
      assert.equal(await readFile(vaultFile(s.host), 'utf8'), before);
      assert.equal(JSON.parse(before).envelope.data, other.data);

      const created = s.app.replies.find((entry) => entry.command === 'create_vault').reply.ok;
      await waitForCall(s, 'lock_sessions', s.app.calls.lastIndexOf('write_record'));
      const probe = await s.host.call('privacy_ready', { sessionId: created.key });
      assert.equal(probe.error, 'Je kluis is vergrendeld. Open hem opnieuw.');
    } finally {
      await s.close();
    }
  });
});

describe('unlocking', { skip }, () => {
  test('a wrong password shows its message and empties the field', async () => {
    const s = await started({ vault: true });
    try {
      await unlockFromLockedScreen(s.page, 'niet het goede wachtwoord');
      await s.page.waitForFunction(() => document.querySelector('#auth-error')?.textContent);
      // The page shows the host's own text for that refusal, unchanged: a wrong password, not a damaged vault.
      const refusal = s.app.replies.find((entry) => entry.command === 'unlock_vault').reply;
      assert.equal(refusal.error, 'Openen mislukt. Controleer je hoofdwachtwoord of back-up.');
      assert.equal(await s.page.textContent('#auth-error'), refusal.error);
      assert.equal(await s.page.$('.workspace'), null);
      assert.equal(await s.page.inputValue('#master'), '');
      assert.equal(await s.page.isEnabled('.auth-submit'), true);
    } finally {
      await s.close();
    }
  });

  test('an item title full of markup reaches the page as text', async () => {
    const title = '<img src=x onerror="window.__pwned=1">';
    const entries = [{
      id: '6f1c2a9e-3b4d-4c5e-8f70-1a2b3c4d5e6f', title, username: '', password: '', url: '', notes: '',
      createdAt: '2024-01-02T03:04:05Z', updatedAt: '2024-01-02T03:04:05Z', favorite: false,
    }];
    const s = await started({ vault: true, entries });
    try {
      await unlockFromLockedScreen(s.page);
      await s.page.waitForSelector('.workspace');
      assert.equal(await s.page.textContent('#item-list .item-summary strong'), title);
      assert.equal(await s.page.$('#item-list img'), null);
      assert.equal(await s.page.evaluate(() => window.__pwned), undefined);
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});

// The two entry forms go through the same states; each row says how its form is reached, filled and
// refused, and where Tab goes on from the password.
const FORMS = [
  {
    form: 'create',
    vault: false,
    open: (page) => page.click('[data-action="setup-create"]'),
    fill: async (page, password) => {
      await page.fill('#master', password);
      await page.fill('#confirm-master', password);
    },
    // The host's own refusal of a short password, reached past the field's rule as a page with another
    // count of characters would reach it.
    refuse: async (page) => {
      await page.$eval('#master', (field) => field.removeAttribute('minlength'));
      await page.fill('#master', 'te kort');
      await page.fill('#confirm-master', 'te kort');
    },
    refusal: 'Gebruik minimaal 12 tekens voor je nieuwe hoofdwachtwoord.',
    afterPassword: '#confirm-master',
    command: 'create_vault',
    label: 'Mijn kluis maken',
  },
  {
    form: 'unlock',
    vault: true,
    open: async (page) => {
      await page.click('[data-action="show-password"]');
      await page.waitForSelector('#master');
    },
    fill: (page, password) => page.fill('#master', password),
    refuse: (page) => page.fill('#master', 'niet het goede wachtwoord'),
    // Shown as the host words it.
    refusal: null,
    afterPassword: '.auth-submit',
    command: 'unlock_vault',
    label: 'Kluis openen',
  },
];

// The password field, its eye button and the submit button as the user meets them.
const formState = (page) =>
  page.evaluate(() => {
    const master = document.querySelector('#master');
    const eye = document.querySelector('[data-action="toggle-input"][data-input="master"]');
    const submit = document.querySelector('.auth-submit');
    return {
      type: master.type,
      value: master.value,
      pressed: eye.getAttribute('aria-pressed'),
      label: eye.getAttribute('aria-label'),
      look: [getComputedStyle(eye).backgroundImage, getComputedStyle(eye, '::after').content],
      focused: document.activeElement === master,
      error: document.querySelector('#auth-error').textContent,
      submit: { disabled: submit.disabled, text: submit.textContent },
    };
  });

describe('the entry forms', { skip }, () => {
  for (const entry of FORMS) {
    test(`${entry.form}: Tab, the eye button, a refusal and an opening that takes its time`, async () => {
      const s = await started({ vault: entry.vault });
      const { page, app } = s;
      try {
        await entry.open(page);
        await page.waitForSelector('#master');
        const hidden = await formState(page);
        assert.deepEqual([hidden.type, hidden.pressed, hidden.label], ['password', 'false', 'Hoofdwachtwoord tonen']);

        // Tab goes from the password on to the next field of the form, past the eye button.
        await page.focus('#master');
        await page.keyboard.press('Tab');
        const next = await page.evaluate((selector) => document.activeElement === document.querySelector(selector), entry.afterPassword);
        assert.equal(next, true, `Tab from the password goes to ${entry.afterPassword}`);

        // Shown: pressed, labelled for what a press does now, and drawn unlike the hidden state.
        await entry.refuse(page);
        await page.click('[data-action="toggle-input"][data-input="master"]');
        const shown = await formState(page);
        assert.deepEqual([shown.type, shown.pressed, shown.label], ['text', 'true', 'Waarde verbergen']);
        assert.notDeepEqual(shown.look, hidden.look, 'the eye button looks the same shown and hidden');
        await app.screenshot(`${entry.form}-password-shown`);
        // Alt+F8 in the field hides and shows it from the keyboard.
        await page.focus('#master');
        await page.keyboard.press('Alt+F8');
        assert.deepEqual(await formState(page).then(({ type, pressed }) => [type, pressed]), ['password', 'false']);
        await page.keyboard.press('Alt+F8');
        assert.deepEqual(await formState(page).then(({ type, pressed }) => [type, pressed]), ['text', 'true']);

        // A refusal: its text, the password emptied, hidden again and focused for the next attempt; the
        // repeat of a new password keeps its text.
        await page.click('.auth-submit');
        await page.waitForFunction(() => document.querySelector('#auth-error').textContent);
        const refused = await formState(page);
        const answer = app.replies.findLast(({ command }) => command === entry.command).reply;
        assert.deepEqual(refused, {
          ...refused,
          error: entry.refusal ?? answer.error,
          type: 'password',
          value: '',
          pressed: 'false',
          focused: true,
          submit: { disabled: false, text: entry.label },
        });
        assert.deepEqual(refused.look, hidden.look);
        if (entry.form === 'create') assert.equal(await page.inputValue('#confirm-master'), 'te kort');

        // The next attempt, held at the host's answer: the old refusal is gone and the form keeps what
        // was typed while the button says the vault is being opened.
        await entry.fill(page, PASSWORD);
        const releaseOpening = app.holdReplies(entry.command);
        const releaseCover = app.holdReplies('privacy_ready');
        const sent = app.calls.length;
        await page.click('.auth-submit');
        await waitForCall(s, entry.command, sent);
        const opening = await formState(page);
        assert.deepEqual(opening, {
          ...opening,
          error: '',
          value: PASSWORD,
          submit: { disabled: true, text: 'De kluis wordt geopend…' },
        });

        // Opened: the workspace is drawn under the curtain that holds the entry screen until the host
        // has answered privacy_ready. The screen there still reads as a form that was sent, with no
        // password left in it.
        releaseOpening();
        await page.waitForSelector('#app .workspace');
        const curtain = await page.$eval('.unlock-curtain', (node) => ({
          sent: node.querySelector('#auth-form').classList.contains('auth-sent'),
          values: [...node.querySelectorAll('input')].map((field) => field.value),
          placeholders: [...node.querySelectorAll('input')].map((field) => field.placeholder),
          submit: { disabled: node.querySelector('.auth-submit').disabled, text: node.querySelector('.auth-submit').textContent },
        }));
        const fields = entry.form === 'create' ? 2 : 1;
        assert.deepEqual(curtain, {
          sent: true,
          values: Array(fields).fill(''),
          placeholders: Array(fields).fill('••••••••••••'),
          submit: { disabled: true, text: 'De kluis wordt geopend…' },
        });
        await app.screenshot(`${entry.form}-sent-on-curtain`);
        releaseCover();
        await page.waitForFunction(() => !document.querySelector('.unlock-curtain'));
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});

describe('locking', { skip }, () => {
  async function unlocked(options = {}) {
    const s = await started({ vault: true, ...options });
    await unlockFromLockedScreen(s.page);
    await s.page.waitForSelector('.workspace');
    // The workspace's first frame asks whether the session holds; asked after a test has moved the
    // host's clocks, that question would lock the vault before the test's own step does.
    await s.app.settled();
    return s;
  }

  // The page's clock stands still from here and moves only as the test advances it, so that the
  // time a loaded machine takes between two steps never counts; `input` makes the last input now.
  const stillTime = async (s, { input = false } = {}) => {
    await pausePageClock(s.page);
    if (input) await s.page.evaluate(() => document.dispatchEvent(new Event('pointerdown')));
  };

  const locked = async (s) => {
    await s.page.waitForSelector('[data-action="show-password"]');
    assert.equal(await s.page.$('.workspace'), null);
  };

  test('after 300,000 ms without input', async () => {
    const s = await unlocked({ pageClock: true });
    try {
      await stillTime(s, { input: true });
      await s.app.advance(299000);
      assert.notEqual(await s.page.$('.workspace'), null, 'still open a second before');
      const index = s.app.calls.length;
      // The page looks once a second, so the lock comes within the second after the limit.
      await s.app.advance(2000);
      await locked(s);
      assert.equal(await lastToast(s.page), 'Je kluis is na een tijdje rust vergrendeld.');
      await waitForCall(s, 'lock_sessions', index);
    } finally {
      await s.close();
    }
  });

  test('by Ctrl+Shift+L, with the lock toast', async () => {
    const s = await unlocked();
    try {
      await s.page.keyboard.press('Control+Shift+L');
      await locked(s);
      assert.equal(await lastToast(s.page), 'Je kluis is vergrendeld.');
    } finally {
      await s.close();
    }
  });

  test('input is reported to the host at most every 10,000 ms', async () => {
    const s = await unlocked({ pageClock: true });
    try {
      await stillTime(s);
      const touches = () => s.app.calls.filter((c) => c === 'touch_session').length;
      await s.app.advance(11000);
      const before = touches();
      await s.page.keyboard.press('Shift');
      await s.app.advance(5000);
      await s.page.keyboard.press('Shift');
      await s.app.advance(5001);
      await s.page.keyboard.press('Shift');
      await until(() => touches() - before >= 2, 'the second touch never came');
      assert.equal(touches() - before, 2);
    } finally {
      await s.close();
    }
  });

  test('on "vesmar-backgrounded" from the host', async () => {
    const s = await unlocked();
    try {
      const shown = await toastCount(s.page);
      ok(await s.host.control('window', { event: 'session-locked' }));
      ok(await s.host.control('tick'));
      await locked(s);
      assert.equal(await toastCount(s.page), shown, 'a lock from the host shows no toast');
    } finally {
      await s.close();
    }
  });

  test('when desktop_resume answers that the vault is no longer unlocked', async () => {
    const s = await unlocked();
    try {
      // The host's session expires unseen; returning to the window asks whether it still holds.
      ok(await s.host.control('advance', { ms: 301000 }));
      // Replies land in the order they finish: counted from the replies, not from the calls sent.
      const index = s.app.replies.length;
      ok(await s.host.control('window', { event: 'focus' }));
      await locked(s);
      const resume = s.app.replies.slice(index).find((entry) => entry.command === 'desktop_resume');
      assert.equal(resume.reply.ok.unlocked, false);
    } finally {
      await s.close();
    }
  });

  test('the privacy cover comes on "vesmar-desktop-blurred" and goes on "vesmar-desktop-focused"', async () => {
    const s = await unlocked();
    try {
      const cover = () => s.page.evaluate(() => ({
        open: document.querySelector('#desktop-privacy-cover').open,
        covered: document.documentElement.classList.contains('desktop-covered'),
        inert: document.querySelector('#app').inert,
        appVisible: getComputedStyle(document.querySelector('#app')).visibility,
      }));
      ok(await s.host.control('window', { event: 'blur' }));
      await s.page.waitForFunction(() => document.documentElement.classList.contains('desktop-covered'));
      assert.deepEqual(await cover(), { open: true, covered: true, inert: true, appVisible: 'hidden' });
      await s.app.screenshot('privacy-cover-1280x850');
      ok(await s.host.control('window', { event: 'focus' }));
      await s.page.waitForFunction(() => !document.documentElement.classList.contains('desktop-covered'));
      assert.deepEqual(await cover(), { open: false, covered: false, inert: false, appVisible: 'visible' });
      assert.notEqual(await s.page.$('.workspace'), null, 'the vault stays open within the minute');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});

describe('screens', { skip }, () => {
  for (const viewport of [WIDE, NARROW]) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`setup, create and locked screens at ${size}`, async () => {
      const setup = await started({ viewport });
      try {
        await settled(setup.page);
        await setup.app.screenshot(`setup-${size}`);
        await setup.page.click('[data-action="setup-create"]');
        await setup.page.waitForSelector('#confirm-master');
        await settled(setup.page);
        await setup.app.screenshot(`create-${size}`);
        await assertClean(setup);
      } finally {
        await setup.close();
      }
      const lockedScreen = await started({ viewport, vault: true });
      try {
        await settled(lockedScreen.page);
        await lockedScreen.app.screenshot(`locked-${size}`);
        await lockedScreen.page.click('[data-action="show-password"]');
        await lockedScreen.page.waitForSelector('#master');
        await settled(lockedScreen.page);
        await lockedScreen.app.screenshot(`locked-password-${size}`);
        await assertClean(lockedScreen);
      } finally {
        await lockedScreen.close();
      }
    });
  }
});
