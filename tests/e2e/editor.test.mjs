// The item editor's own rules, the type picker's keyboard and the password generator.
import assert from 'node:assert/strict';
import { copyFile, readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import {
  NARROW, PASSWORD, WIDE, assertClean, clickBetweenLooks, item, ok, openVault, pausePageClock, recordLockHolder, storedData, vaultReader, waitForSave, waitForToast,
} from './vault-session.mjs';

const skip = await pageMissing();
const PASSWORD_TEXT = /^[a-km-zA-HJ-NP-Z2-9!@#$%&*+\-=?]{24}$/;

describe('the item editor', { skip }, () => {
  test('keeps values across type changes and refuses blank names', async () => {
    const s = await openVault();
    const { page } = s;
    try {
      await page.click('.add-item');
      assert.equal(await page.$('.type-card.selected'), null, 'a new item starts without a chosen type');
      await page.click('[data-pick-type="login"]');
      const generated = await page.inputValue('#entry-password');
      assert.match(generated, PASSWORD_TEXT);
      await page.fill('#entry-username', 'anna');
      const change = async (type) => {
        await page.click('.type-change');
        await page.click(`[data-pick-type="${type}"]`);
      };
      await change('server');
      assert.equal(await page.inputValue('#entry-username'), 'anna');
      assert.equal(await page.inputValue('#entry-password'), generated);
      await page.fill('#entry-host', 'srv.example');
      await change('database');
      assert.equal(await page.inputValue('#entry-host'), '', 'the database has its own host');
      await change('server');
      assert.equal(await page.inputValue('#entry-host'), 'srv.example');
      await page.click('.type-change');
      assert.equal(await page.getAttribute('.type-card.selected', 'data-pick-type'), 'server');
      await page.click('[data-pick-type="note"]');
      assert.equal(await page.getAttribute('.editor-more', 'open'), '', 'a note opens its notes');
      assert.equal(await page.$('#type-fields input:not(#entry-title)'), null, 'a note has no fields of its own');

      await page.fill('#entry-title', '   ');
      await page.click('#save-entry');
      assert.equal(await page.textContent('#editor-error'), 'Geef dit item een herkenbare naam.');
      await page.fill('#entry-title', 'Notitie');
      await page.click('#add-extra-field');
      await page.fill('[data-extra-value]', 'waarde zonder naam');
      await page.click('#save-entry');
      assert.equal(await page.textContent('#editor-error'), 'Geef elk extra veld een naam, bijvoorbeeld TV-code.');
      assert.ok(!s.app.calls.includes('encrypt_entries'), 'nothing is sent while the form is refused');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('extra fields: twenty at most, a kind change moves the focus, empty rows are dropped, values are generated', async () => {
    const s = await openVault();
    const { page, host } = s;
    const reader = vaultReader();
    try {
      await page.click('.add-item');
      await page.click('[data-pick-type="custom"]');
      await page.fill('#entry-title', 'Kluiskast');
      for (let n = 0; n < 20; n += 1) await page.click('#add-extra-field');
      assert.equal(await page.isDisabled('#add-extra-field'), true);
      const rows = page.locator('.custom-field');
      assert.equal(await rows.count(), 20);
      await rows.nth(0).locator('[data-extra-label]').fill('  Code  ');
      await rows.nth(0).locator('[data-extra-kind]').selectOption('password');
      const value = rows.nth(0).locator('[data-extra-value]');
      assert.equal(await value.getAttribute('type'), 'password');
      assert.equal(await page.evaluate(() => document.activeElement?.matches('[data-extra-value]')), true);
      await rows.nth(0).locator('[data-action="generate-input"]').click();
      await waitForToast(page, 'Nieuw wachtwoord gemaakt. Sla het item op om het te bewaren.');
      const code = await value.inputValue();
      assert.match(code, PASSWORD_TEXT);
      await rows.nth(0).locator('[data-action="toggle-input"]').click();
      assert.equal(await value.getAttribute('type'), 'text');
      await rows.nth(1).locator('[data-extra-remove]').click();
      assert.equal(await rows.count(), 19);
      assert.equal(await page.isEnabled('#add-extra-field'), true);

      const before = await storedData(host);
      await page.click('#save-entry');
      await waitForSave(host, before);
      await waitForToast(page, 'Opgeborgen. Je item is opgeslagen.');
      const [saved] = await reader.read(host);
      assert.deepEqual(saved.extraFields.map(({ label, value: stored, secret }) => ({ label, stored, secret })), [
        { label: 'Code', stored: code, secret: true },
      ]);
      await assertClean(s);
    } finally {
      reader.close();
      await s.close();
    }
  });

  test('a picture that cannot be added shows the host\'s text; a save during another save says so', async () => {
    const entries = [item(1, 'Bureau')];
    const s = await openVault({ entries, pageClock: true });
    const { page, host } = s;
    const holder = await recordLockHolder(host);
    try {
      await page.click('.add-item');
      await page.click('[data-pick-type="login"]');
      await page.click('.editor-more summary');
      await host.control('dialog', { answer: new URL('../fixtures/pictures/gif-named.png', import.meta.url).pathname });
      await clickBetweenLooks(s, '#choose-record-image');
      await page.waitForFunction(() => document.querySelector('#image-error')?.textContent);
      assert.equal(await page.textContent('#image-error'), 'Kies een PNG-, JPEG- of WebP-afbeelding.');
      assert.equal(await page.isEnabled('#choose-record-image'), true);
      await page.keyboard.press('Escape');

      // The favourite mark waits for the lock file, so the page's one save is busy.
      await page.click('#toggle-categories');
      await page.click(`[data-item="${entries[0].id}"]`);
      await holder.hold();
      await page.click('[data-action="favorite"]');
      await page.click('[data-action="edit"]');
      await page.fill('#entry-title', 'Bureau (bewerkt)');
      await page.click('#save-entry');
      await page.waitForFunction(() => document.querySelector('#editor-error')?.textContent);
      assert.equal(await page.textContent('#editor-error'), 'Nog niet opgeslagen. Probeer het opnieuw zodra het bijwerken klaar is.');
      assert.equal(await page.inputValue('#entry-title'), 'Bureau (bewerkt)', 'the editor keeps what was typed');
      const before = await storedData(host);
      await holder.release();
      await waitForSave(host, before);
      const again = await storedData(host);
      await page.click('#save-entry');
      await waitForSave(host, again);
      await waitForToast(page, 'Opgeborgen. Je item is opgeslagen.');
      assert.equal(await page.textContent('.detail-identity h2'), 'Bureau (bewerkt)');
      await assertClean(s);
    } finally {
      await holder.release().catch(() => {});
      holder.close();
      await s.close();
    }
  });

  // Opened by the user, the notes and picture section comes into view above the footer that sticks to
  // the dialog's bottom edge, for the longest form; a note, whose section is drawn open, starts at the top.
  test('the opened notes section is scrolled into view, clear of the footer', async () => {
    const s = await openVault();
    const { page } = s;
    try {
      await page.click('.add-item');
      await page.click('[data-pick-type="server"]');
      await page.waitForSelector('#entry-form');
      const before = await page.evaluate(() => document.querySelector('#modal').scrollTop);
      assert.equal(before, 0);
      await page.click('.editor-more summary');
      await page.waitForFunction(() => document.querySelector('.editor-more').open);
      const seen = await page.waitForFunction(() => {
        const modal = document.querySelector('#modal');
        const notes = document.querySelector('#entry-notes').getBoundingClientRect();
        const footer = document.querySelector('.editor-footer').getBoundingClientRect();
        const summary = document.querySelector('.editor-more summary').getBoundingClientRect();
        const clear = notes.bottom <= Math.min(footer.top, modal.getBoundingClientRect().bottom) + 0.5;
        return clear && summary.top >= modal.getBoundingClientRect().top ? { scrolled: modal.scrollTop } : null;
      });
      assert.ok((await seen.jsonValue()).scrolled > 0, 'the dialog scrolled to the section');

      await page.keyboard.press('Escape');
      await page.click('.add-item');
      await page.click('[data-pick-type="note"]');
      await page.waitForSelector('#entry-form');
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      assert.equal(await page.evaluate(() => document.querySelector('#modal').scrollTop), 0, 'a note starts at the top');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  // A key typed into a line draws again only the text inside the line's padding. The line's inner shadow
  // is drawn by four strips along its edges (antique.css), so that a key never draws a blurred shadow
  // again: the strips must lie on the line, cover its edges as deep as the shadow reaches, keep out of
  // its text, and each show its part of one shadow box placed and sized as the line, the shadow that
  // the notes field still draws itself.
  test('the lines typed into take their inner shadow from strips along their edges, clear of their text', async () => {
    const s = await openVault();
    const { page } = s;
    const faults = () =>
      page.evaluate(() => {
        const found = [];
        const near = (a, b) => Math.abs(a - b) < 0.05;
        const own = getComputedStyle(document.querySelector('#entry-notes')).boxShadow;
        const lines = [...document.querySelectorAll('#modal input')].filter(
          (input) => !['checkbox', 'range', 'file', 'hidden', 'password'].includes(input.type) && !input.closest('.password-input'),
        );
        if (lines.length < 2) found.push(`only ${lines.length} lines`);
        for (const input of lines) {
          const name = input.id;
          const shade = input.parentElement.querySelector(':scope > .input-shade');
          if (!input.parentElement.matches('.field-frame') || !shade) {
            found.push(`${name}: no strips`);
            continue;
          }
          const style = getComputedStyle(input);
          if (style.boxShadow !== 'none') found.push(`${name}: draws its own shadow`);
          const box = input.getBoundingClientRect();
          const inset = (side) => parseFloat(style[`border${side}Width`]) + parseFloat(style[`padding${side}`]);
          const text = { left: box.left + inset('Left'), right: box.right - inset('Right'), top: box.top + inset('Top'), bottom: box.bottom - inset('Bottom') };
          const strips = [...shade.children].map((strip) => ({ strip, area: strip.getBoundingClientRect(), shadow: getComputedStyle(strip, '::before') }));
          for (const { area, shadow } of strips) {
            if (area.left < text.right && area.right > text.left && area.top < text.bottom && area.bottom > text.top) found.push(`${name}: a strip reaches into the text`);
            if (area.left < box.left - 0.05 || area.right > box.right + 0.05 || area.top < box.top - 0.05 || area.bottom > box.bottom + 0.05) found.push(`${name}: a strip reaches off the line`);
            if (shadow.boxShadow !== own) found.push(`${name}: a strip draws ${shadow.boxShadow}, the notes ${own}`);
            if (!near(area.left + parseFloat(shadow.left), box.left) || !near(area.top + parseFloat(shadow.top), box.top)) found.push(`${name}: a strip's shadow box is not where the line is`);
            if (!near(parseFloat(shadow.width), box.width) || !near(parseFloat(shadow.height), box.height)) found.push(`${name}: a strip's shadow box is not the line's size`);
          }
          // Points along every edge, at the edge and as deep as the shadow shows (offset 2px, blur 3px).
          const points = [];
          for (const depth of [0.5, 7.5]) {
            for (let along = 0.5; along < box.width; along += 9) points.push([box.left + along, box.top + depth], [box.left + along, box.bottom - depth]);
            for (let along = 0.5; along < box.height; along += 9) points.push([box.left + depth, box.top + along], [box.right - depth, box.top + along]);
          }
          const covered = ([x, y]) => strips.some(({ area }) => x >= area.left && x < area.right && y >= area.top && y < area.bottom);
          const bare = points.filter((point) => !covered(point));
          if (bare.length) found.push(`${name}: no strip at ${bare.slice(0, 3).map((point) => point.map(Math.round).join(',')).join(' ')}`);
        }
        return found;
      });
    try {
      for (const type of ['login', 'serial', 'router']) {
        await page.setViewportSize(WIDE);
        await page.click('.add-item');
        await page.click(`[data-pick-type="${type}"]`);
        await page.click('#add-extra-field');
        await page.waitForSelector('[data-extra-label]');
        assert.deepEqual(await faults(), [], `${type}, wide`);
        await page.setViewportSize(NARROW);
        assert.deepEqual(await faults(), [], `${type}, narrow`);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => !document.querySelector('#modal').open);
      }
      await assertClean(s);
    } finally {
      await s.close();
    }
  });
});

describe('pictures', { skip }, () => {
  test('a picture chosen in the dialog shows in the editor and the details and stays through save, lock and unlock', async () => {
    const s = await openVault({ pageClock: true });
    const { page, host } = s;
    const reader = vaultReader();
    try {
      await page.click('.add-item');
      await page.click('[data-pick-type="login"]');
      await page.fill('#entry-title', 'Meterkast');
      await page.click('.editor-more summary');
      // A PNG under a JPEG's name, turned a quarter by its EXIF data: it comes back upright.
      const file = path.join(host.dataDir, 'meterkast.jpg');
      await copyFile(new URL('../fixtures/pictures/orientation-6.png', import.meta.url), file);
      await host.control('dialog', { answer: file });
      await clickBetweenLooks(s, '#choose-record-image');
      await page.waitForSelector('.editor-image-preview');
      const source = await page.getAttribute('.editor-image-preview', 'src');
      assert.match(source, /^data:image\/jpeg;base64,\/9j\//);
      assert.equal(await page.textContent('#choose-record-image span'), 'Vervangen');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'choose-record-image');

      const before = await storedData(host);
      await page.click('#save-entry');
      await waitForSave(host, before);
      await waitForToast(page, 'Opgeborgen. Je item is opgeslagen.');
      const shown = () => page.getAttribute('.record-image-button img', 'src');
      assert.equal(await shown(), source);
      const [saved] = await reader.read(host);
      assert.deepEqual({ ...saved.image, data: undefined }, { mime: 'image/jpeg', width: 30, height: 40, data: undefined });
      assert.equal(`data:image/jpeg;base64,${saved.image.data}`, source);

      await page.keyboard.press('Control+Shift+L');
      await page.click('[data-action="show-password"]');
      await page.fill('#master', PASSWORD);
      await page.click('.auth-submit');
      await page.waitForSelector('.workspace');
      await page.click('#toggle-categories');
      await page.click(`[data-item="${saved.id}"]`);
      assert.equal(await shown(), source);
      await assertClean(s);
    } finally {
      reader.close();
      await s.close();
    }
  });

  test('a picture arriving while the user types is drawn with every character typed meanwhile', async () => {
    const jpeg = await readFile(new URL('../fixtures/picture-100x80.jpg', import.meta.url));
    const picture = { mime: 'image/jpeg', data: jpeg.toString('base64'), width: 100, height: 80 };
    const s = await openVault();
    const { page } = s;
    try {
      // The editor on a dialog of its own whose picture dialog answers when the test says so.
      await page.evaluate(async () => {
        const { openItemEditor } = await import('./item-editor.mjs');
        const { generatePassword } = await import('./vault.mjs');
        const modal = document.createElement('dialog');
        modal.id = 'redraw-probe';
        document.body.append(modal);
        openItemEditor({
          modal,
          generatePassword,
          onSave: async () => true,
          chooseImage: () => new Promise((resolve) => { window.answerPicture = resolve; }),
        });
      });
      await page.click('#redraw-probe [data-pick-type="login"]');
      await page.click('#redraw-probe .editor-more summary');
      await page.type('#redraw-probe #entry-title', 'Meterkast');
      await page.click('#redraw-probe #choose-record-image');
      await page.type('#redraw-probe #entry-username', 'anna@example.org');
      await page.type('#redraw-probe #entry-notes', 'eerste regel\ntweede regel');
      await page.evaluate((image) => window.answerPicture(image), picture);
      await page.waitForSelector('#redraw-probe .editor-image-preview');
      assert.equal(await page.inputValue('#redraw-probe #entry-title'), 'Meterkast');
      assert.equal(await page.inputValue('#redraw-probe #entry-username'), 'anna@example.org');
      assert.equal(await page.inputValue('#redraw-probe #entry-notes'), 'eerste regel\ntweede regel');
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  test('an item\'s picture shows in the details, opens larger, and can be removed in the editor', async () => {
    const jpeg = await readFile(new URL('../fixtures/picture-100x80.jpg', import.meta.url));
    const image = { mime: 'image/jpeg', data: jpeg.toString('base64'), width: 100, height: 80 };
    const entries = [item(1, 'Meterkast', { image })];
    const s = await openVault({ entries });
    const { page, host } = s;
    const reader = vaultReader();
    try {
      await page.click('#toggle-categories');
      await page.click(`[data-item="${entries[0].id}"]`);
      assert.equal(await page.getAttribute('.record-image-button img', 'alt'), 'Afbeelding bij Meterkast');
      await page.click('[data-action="view-image"]');
      assert.equal(await page.textContent('#modal-title'), 'Meterkast');
      assert.equal(await page.getAttribute('.record-image-full', 'src'), `data:image/jpeg;base64,${image.data}`);
      await page.keyboard.press('Escape');

      await page.click('[data-action="edit"]');
      assert.equal(await page.getAttribute('.editor-more', 'open'), '', 'a picture opens the notes and picture part');
      assert.equal(await page.textContent('#choose-record-image span'), 'Vervangen');
      await page.click('#remove-record-image');
      assert.equal(await page.$('.editor-image-preview'), null);
      assert.equal(await page.textContent('#choose-record-image span'), 'Afbeelding toevoegen');
      const before = await storedData(host);
      await page.click('#save-entry');
      await waitForSave(host, before);
      const [saved] = await reader.read(host);
      assert.ok(!Object.hasOwn(saved, 'image'));
      await waitForToast(page, 'Opgeborgen. Je item is opgeslagen.');
      assert.equal(await page.$('.record-image-section'), null);
      await assertClean(s);
    } finally {
      reader.close();
      await s.close();
    }
  });
});

describe('the type picker', { skip }, () => {
  for (const [viewport, columns] of [[undefined, 4], [NARROW, 2]]) {
    test(`moves by keys over ${columns} columns`, async () => {
      const s = await openVault({ viewport });
      const { page } = s;
      const focused = () => page.evaluate(() => document.activeElement?.dataset.pickType);
      try {
        await page.click('.add-item');
        assert.equal(await focused(), 'login');
        const moves = [
          ['ArrowDown', columns === 4 ? 'api' : 'server'],
          ['ArrowLeft', columns === 4 ? 'cloudflare' : 'serial'],
          ['Home', 'login'],
          ['ArrowUp', columns === 4 ? 'internet' : 'note'],
          ['End', 'custom'],
          ['ArrowRight', 'login'],
        ];
        for (const [key, type] of moves) {
          await page.keyboard.press(key);
          assert.equal(await focused(), type, key);
        }
        await page.keyboard.press('Enter');
        await page.waitForSelector('#entry-form');
        assert.equal(await page.textContent('.selected-type-plaque strong'), 'Login');
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});

describe('the password generator', { skip }, () => {
  test('follows its length and options and copies through the host', async () => {
    const s = await openVault();
    const { page, host } = s;
    try {
      await page.evaluate(() => document.querySelector('[data-action="generator"]').click());
      const shown = () => page.textContent('#generated-password');
      assert.match(await shown(), /^.{24}$/);
      assert.equal(await page.textContent('#length-value'), '24 tekens');
      await page.evaluate(() => {
        const range = document.querySelector('#password-length');
        range.value = '12';
        range.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await page.click('#include-numbers');
      await page.click('#include-symbols');
      assert.equal(await page.textContent('#length-value'), '12 tekens');
      const letters = await shown();
      assert.match(letters, /^[a-km-zA-HJ-NP-Z]{12}$/);
      await page.click('[data-action="regenerate"]');
      assert.notEqual(await shown(), letters);
      await page.click('[data-action="copy-generated"]');
      await waitForToast(page, 'Tijdelijk gekopieerd. Deze kopie wordt na één minuut gewist.');
      assert.equal(ok(await host.clipboard()).text, await shown());
      await assertClean(s);
    } finally {
      await s.close();
    }
  });

  // The dialog lies in the browser's top layer with a blurred backdrop over everything else: a toast
  // beneath it could not be read. The toast's pixels must not change when the backdrop turns opaque red.
  // The page's clock stands still from the copy on, so that on a loaded machine the toast does not
  // begin to fade between the two pictures.
  for (const [size, viewport] of [['1280x850', WIDE], ['375x600', NARROW]]) {
    test(`shows its toast above the open dialog at ${size}`, async () => {
      const s = await openVault({ viewport, pageClock: true });
      const { page } = s;
      try {
        await page.evaluate(() => document.querySelector('[data-action="generator"]').click());
        await pausePageClock(page);
        await page.click('[data-action="copy-generated"]');
        await waitForToast(page, 'Tijdelijk gekopieerd.');
        const clip = await page.evaluate(async () => {
          const toast = document.querySelector('#toast');
          await Promise.all(toast.getAnimations().map((animation) => animation.finished));
          const box = toast.getBoundingClientRect();
          return { x: Math.ceil(box.left) + 2, y: Math.ceil(box.top) + 2, width: Math.floor(box.width) - 4, height: Math.floor(box.height) - 4 };
        });
        const seen = await page.screenshot({ clip });
        await page.evaluate(() => {
          const sheet = document.styleSheets[document.styleSheets.length - 1];
          sheet.insertRule('#modal::backdrop { background: rgb(255, 0, 0) !important; backdrop-filter: none !important; }', sheet.cssRules.length);
        });
        assert.ok((await page.screenshot({ clip })).equals(seen), 'the backdrop shows through the toast');
        assert.equal(await page.evaluate(() => document.querySelector('#modal').open), true);
        await s.app.screenshot(`toast-over-dialog-${size}`);
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});
