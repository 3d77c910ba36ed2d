// A change saved from the workspace brings the standing workspace up to date in place, and what it
// then shows is what a workspace drawn anew for the same state shows: the same markup (the pictures'
// gradient ids aside, which every drawing makes anew, and empty style and class attributes), the same search
// text, scroll positions and focus.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageMissing } from './harness.mjs';
import { NARROW, WIDE, assertClean, item, openVault, settled, waitForToast } from './vault-session.mjs';

const skip = await pageMissing();

const deleted = new Date().toISOString();
const entries = [
  ...Array.from({ length: 30 }, (_, n) => item(n + 1, `Login ${String(n).padStart(2, '0')}`, { username: `user${n}`, favorite: n % 7 === 0 })),
  ...Array.from({ length: 6 }, (_, n) => item(40 + n, `Notitie ${n}`, { type: 'note', fields: {}, notes: `tekst ${n}` })),
  ...Array.from({ length: 4 }, (_, n) => item(50 + n, `Server ${n}`, { type: 'server', fields: { host: `srv${n}.example` } })),
  item(60, 'Oude router', { type: 'router', fields: {}, deletedAt: deleted }),
  item(61, 'Oud kantoor', { deletedAt: deleted }),
];
const idOf = (title) => entries.find((entry) => entry.title === title).id;

// What the user sees of the workspace, once it has stood still for a few frames (the list's margin
// fills over frames after a drawing).
async function settledSnapshot(page) {
  await settled(page);
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const snapshot = () => {
      const names = new Map();
      // An empty style or class attribute, which a slide, a swipe or a mark taken off leaves behind,
      // styles nothing.
      const html = document.querySelector('#app').outerHTML.replace(/ (style|class)=""/g, '').replace(/\b(antique|navigation)-\d+/g, (id) => {
        if (!names.has(id)) names.set(id, `picture-${names.size}`);
        return names.get(id);
      });
      const focused = document.activeElement;
      const focus = !focused || focused === document.body
        ? 'body'
        : [focused.localName, focused.id, focused.dataset.item ?? '', focused.dataset.action ?? ''].join('|');
      const scrolls = ['.sidebar', '.item-list-pane', '#item-detail', '.settings-panel'].map((selector) => document.querySelector(selector)?.scrollTop ?? null);
      return { html, search: document.querySelector('#search')?.value ?? null, focus, scrolls, window: window.scrollY };
    };
    let last = null;
    for (let still = 0; still < 3; ) {
      await frame();
      const now = snapshot();
      still = last && JSON.stringify(now) === JSON.stringify(last) ? still + 1 : 0;
      last = now;
    }
    return last;
  });
}

// The same state drawn anew: a workspace that stands for another session is never updated in place.
async function drawnAnew(page, keepPosition) {
  await page.evaluate(async (keep) => {
    const { state } = await import('/locales/nl/page-state.mjs');
    const { renderShell } = await import('/locales/nl/page-workspace.mjs');
    state.session = { ...state.session };
    renderShell({ keepPosition: keep });
  }, keepPosition);
  return settledSnapshot(page);
}

// The markup compared where it first differs, so that a failure shows the place and not the page.
function assertSameView(updated, fresh) {
  const { html: shown, ...rest } = updated;
  const { html: expected, ...expectedRest } = fresh;
  assert.deepEqual(rest, expectedRest);
  if (shown === expected) return;
  let at = 0;
  while (shown[at] === expected[at]) at += 1;
  const around = (text) => text.slice(Math.max(0, at - 300), at + 200);
  assert.fail(`the markup differs at character ${at}:\n  in place: ${around(shown)}\n  drawn anew: ${around(expected)}`);
}

async function openItem(page, title) {
  await page.click(`[data-item="${idOf(title)}"]`);
  await settled(page);
}

async function saveTitle(page, title) {
  await page.click('#item-detail [data-action="edit"]');
  await page.fill('#entry-title', title);
  await page.click('#save-entry');
  await waitForToast(page, 'Opgeborgen');
}

// What the user changed in the kept parts before the save, which a workspace drawn anew forgets.
async function leaveMarks(page) {
  await page.evaluate(() => {
    document.querySelector('.sidebar-categories').open = true;
    const sidebar = document.querySelector('.sidebar');
    sidebar.scrollTop = sidebar.scrollHeight;
  });
}

const cases = [
  {
    name: 'an edit that keeps the row in its place, with the list scrolled and the categories open',
    keepPosition: false,
    async run(page) {
      await page.click('.sidebar [data-filter="all"]');
      await page.click('#toggle-categories');
      const scrolled = await page.evaluate(() => {
        const pane = document.querySelector('.item-list-pane');
        pane.scrollTop = 900;
        return pane.scrollTop;
      });
      assert.equal(scrolled, 900, 'the list scrolls');
      await openItem(page, 'Login 12');
      await leaveMarks(page);
      await saveTitle(page, 'Login 12 thuis');
    },
  },
  {
    name: 'an edit that moves the row to the top of its group',
    keepPosition: false,
    async run(page) {
      await page.click('[data-category="login"] summary');
      await openItem(page, 'Login 20');
      await saveTitle(page, 'Aardappelveiling');
    },
  },
  {
    name: 'a new item, from the search field with its text',
    keepPosition: false,
    async run(page) {
      await page.fill('#search', 'server');
      await page.click('.topbar [data-action="add"]');
      await page.click('[data-pick-type="note"]');
      await page.fill('#entry-title', 'Boodschappen');
      await page.click('#save-entry');
      await waitForToast(page, 'Opgeborgen');
    },
  },
  {
    name: 'an item moved to the bin while a search is shown',
    keepPosition: false,
    async run(page) {
      await page.fill('#search', 'Login 0');
      await openItem(page, 'Login 03');
      await leaveMarks(page);
      await page.click('#item-detail [data-action="delete"]');
      await waitForToast(page, 'Verplaatst naar Recent verwijderd.');
    },
  },
  {
    name: 'an item restored from the bin, the search field keeping the focus',
    keepPosition: true,
    async run(page) {
      await page.click('.sidebar [data-filter="bin"]');
      await openItem(page, 'Oude router');
      await page.focus('#search');
      await page.click('#item-detail [data-action="bin-restore"]');
      await waitForToast(page, 'Teruggezet.');
    },
  },
  {
    name: 'an edit in the narrow layout, from a list scrolled down',
    viewport: NARROW,
    keepPosition: false,
    async run(page) {
      await page.click('.category-row[data-filter="all"]');
      await settled(page);
      await page.evaluate(() => window.scrollTo(0, 1200));
      await openItem(page, 'Login 25');
      await saveTitle(page, 'Login 25 werk');
    },
  },
];

describe('the workspace after a change', { skip }, () => {
  for (const change of cases) {
    test(change.name, async () => {
      const s = await openVault({ entries, viewport: change.viewport ?? WIDE });
      const { page } = s;
      try {
        await page.evaluate(() => {
          window.__standingRoot = document.querySelector('.workspace');
        });
        await change.run(page);
        assert.ok(await page.evaluate(() => window.__standingRoot === document.querySelector('.workspace')), 'the workspace was updated in place');
        const updated = await settledSnapshot(page);
        const fresh = await drawnAnew(page, change.keepPosition);
        assertSameView(updated, fresh);
        await assertClean(s);
      } finally {
        await s.close();
      }
    });
  }
});
