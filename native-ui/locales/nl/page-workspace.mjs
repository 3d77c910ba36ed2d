// The workspace: the list, its search, groups and counts, the details of one item, its pages, and
// the keys the open vault answers.
import { isNative, invoke } from './native.mjs';
import { esc } from './markup.mjs';
import { currentLanguage } from './interface-language.mjs';
import { icon } from './icons.mjs';
import { typePicture, installTypePictures } from './antique-icons.mjs';
import {
  workspaceParts, frameMarkup, rowMarkup, itemGroupsMarkup, emptyListMarkup, fieldHtml, emptyDetailMarkup, detailMarkup,
  typeCounts,
} from './workspace.mjs';
import { TYPE_KEYS, getType, entryValue, entrySubtitle, detailFields } from './types.mjs';
import { indexedSearchText, titleCompare, inTitleOrder, warmItems } from './search-index.mjs';
import { checkAhead } from './vault.mjs';
import { showTypePicker } from './type-picker.mjs';
import { showRows, forgetRows, onRowsDrawn, place } from './row-window.mjs';
import { RETENTION_DAYS, isTrashed, daysLeft, daysLeftText } from './trash.mjs';
import { binBannerMarkup } from './safety-markup.mjs';
import { copyValue } from './clipboard.mjs';
import {
  state, features, $, stopReveal, hideRevealedAfter, date, brand, clearToast, toast, allEntries, entries, binned,
  safetyInfo, isNarrow,
} from './page-state.mjs';
import { showModal, closeModal, persist, privacyReady, lock } from './page-session.mjs';
import { hasAction } from './page-actions.mjs';
import { serviceBadge, hydrateServiceIcons, warmServiceIcons } from './page-icons.mjs';

const WIDE = '(min-width:701px)';
const REVEAL_MS = 20000;

const isWide = () => window.matchMedia(WIDE).matches;
const locale = () => (currentLanguage() === 'nl' ? 'nl-NL' : 'en-US');
const typeOf = (item) => item.type ?? 'login';

export const viewItems = () => (state.filter === 'bin' ? binned() : entries());

export function current() {
  const bin = state.filter === 'bin';
  return allEntries().find((item) => item.id === state.selected && isTrashed(item) === bin) ?? null;
}

export const byTitle = (a, b) => titleCompare(currentLanguage() === 'nl' ? 'nl' : 'en')(a, b);
export const daysText = (item) => daysLeftText(daysLeft(item));
const longDate = (value) => {
  try {
    return date(value);
  } catch {
    return '';
  }
};

export function copy(value) {
  const session = state.session;
  return copyValue({
    value,
    session,
    native: isNative,
    invoke,
    clipboard: navigator.clipboard,
    notify: (text) => toast(text),
    isCurrent: () => state.session === session,
  });
}

export const listKey = () => `${state.filter}|${state.typeFilter}|${state.query}`;
export const savedListScroll = () => (state.listScroll?.key === listKey() ? state.listScroll.top : 0);
export function resetScroll(...selectors) {
  for (const selector of selectors) {
    const element = $(selector);
    if (element) element.scrollTop = 0;
  }
}

// Texts are written only where they change: a text written again, even the same, is laid out again
// at the next frame, and a keystroke in the search field writes the list's heading and the titles.
function writeText(element, text) {
  if (element.textContent !== String(text)) element.textContent = String(text);
}

function showText(selector, text) {
  const element = $(selector);
  if (element) writeText(element, text);
}

function listTitle() {
  if (state.query) return 'Zoeken';
  if (state.filter === 'bin') return 'Verwijderd';
  if (state.filter === 'favorites') return 'Favorieten';
  return state.typeFilter === 'all' ? 'Alle items' : getType(state.typeFilter).plural;
}

// The workspace standing in the page as `renderShell` last drew it: for its session, its root and each
// part of its frame with the key it was drawn for, and the groups of the frame with their drawn open state.
let standing = null;

// The columns that scroll on their own in the wide layout (the window scrolls in the narrow one).
const SCROLLERS = ['.sidebar', '.item-list-pane', '#item-detail', '.settings-panel'];

export function renderShell({ keepPosition = false, unlock = false } = {}) {
  installTypePictures(document);
  const curtain = unlock ? (features.transitions?.prepareUnlock($('#app')) ?? null) : null;
  const windowTop = window.scrollY;
  let panes = null;
  let selection = null;
  if (keepPosition) {
    panes = { list: $('.item-list-pane')?.scrollTop ?? 0, detail: $('#item-detail')?.scrollTop ?? 0 };
    const field = $('#search');
    if (field && document.activeElement === field) selection = [field.selectionStart, field.selectionEnd];
  } else {
    state.listScroll = null;
  }
  clearToast();
  const parts = workspaceParts({
    brand: brand(),
    entries: entries(),
    demo: Boolean(state.session?.demo),
    status: features.sync?.state?.label ?? '',
    serviceIcons: state.icons,
    appInfo: state.appInfo,
    safety: safetyInfo(),
    opens: hasAction,
  });
  // A workspace already standing for this session is brought up to date where it differs, which the
  // user cannot tell from one drawn anew: only the parts whose keys changed are made again, the kept
  // parts lose what the user changed in them (open groups, scroll positions, the focus), and the list
  // keeps the rows that look the same.
  if (!unlock && standsFor(parts)) updateFrame(parts, panes);
  else drawFrame(parts);
  const search = $('#search');
  if (search.value !== state.query) search.value = state.query;
  listenToSearch(search);
  updateCounts();
  renderList();
  updateWorkspaceView();
  if (selection) {
    search.focus({ preventScroll: true });
    search.setSelectionRange(...selection);
  } else if ($('#app').contains(document.activeElement)) {
    document.activeElement.blur();
  }
  window.scrollTo(0, keepPosition ? windowTop : 0);
  if (panes) {
    const list = $('.item-list-pane');
    const detail = $('#item-detail');
    if (list) list.scrollTop = panes.list;
    if (detail) detail.scrollTop = panes.detail;
  }
  privacyReady(curtain);
  // The warmings read every item: they wait until the workspace's first frame is drawn.
  requestAnimationFrame(() =>
    setTimeout(() => {
      warmServiceIcons();
      warmAhead();
    }, 0),
  );
}

// The list drawn without a search needs no item's search text, and a drawing no item's check: both are
// worked out in the background, so that the first key typed in the search field and the first save
// find them ready.
function warmAhead() {
  const session = state.session;
  const language = locale();
  if (!session) return;
  warmItems(allEntries(), (item) => {
    indexedSearchText(item, language);
    if (!session.demo) checkAhead(item);
  }, { current: () => state.session === session });
}

function standsFor(parts) {
  if (!standing || standing.session !== state.session || standing.root.parentElement !== $('#app')) return false;
  return parts.length === standing.parts.size && parts.every((part) => standing.parts.get(part.name)?.element.isConnected);
}

// Each part's groups (`details`) with the open state its markup gave them.
function drawnGroups(element) {
  return [...element.querySelectorAll('details')].map((group) => [group, group.open]);
}

function drawFrame(parts) {
  $('#app').innerHTML = frameMarkup(parts);
  const root = $('#app > .workspace');
  standing = { session: state.session, root, parts: new Map() };
  for (const part of parts) {
    const element = root.querySelector(part.selector);
    standing.parts.set(part.name, { key: part.key, element, groups: part.name === 'columns' ? [] : drawnGroups(element) });
  }
}

// The list and the details fill the columns part, which is drawn with no content of its own: they
// bring themselves up to date. Without `panes` the list is drawn from the top, as in a new column.
function updateFrame(parts, panes) {
  const root = standing.root;
  root.dataset.mobileView = 'categories';
  for (const part of parts) {
    const drawn = standing.parts.get(part.name);
    if (drawn.key === part.key) {
      for (const [group, open] of drawn.groups) if (group.open !== open) group.open = open;
      continue;
    }
    const holder = document.createElement('template');
    holder.innerHTML = part.markup();
    const element = holder.content.firstElementChild;
    drawn.element.replaceWith(element);
    standing.parts.set(part.name, { key: part.key, element, groups: drawnGroups(element) });
  }
  for (const selector of SCROLLERS) {
    const element = root.querySelector(selector);
    if (element && !(panes && (selector === '.item-list-pane' || selector === '#item-detail'))) element.scrollTop = 0;
  }
}

// The search handler, attached once to each search field the frame puts in.
const searchFields = new WeakSet();
function listenToSearch(search) {
  if (searchFields.has(search)) return;
  searchFields.add(search);
  search.addEventListener('input', () => {
    state.query = search.value;
    if (state.query) state.mobileView = 'list';
    renderList();
    updateWorkspaceView();
  });
}

export function updateWorkspaceView() {
  const workspace = $('.workspace');
  if (!workspace) return;
  const view = state.mobileView;
  workspace.dataset.mobileView = view;
  const title = listTitle();
  showText('#mobile-back-title', title);
  $('.mobile-back')?.setAttribute('aria-label', view === 'detail' ? `Terug naar ${title}` : 'Terug naar categorieën');
  const narrowTitles = { categories: 'Categorieën', settings: 'Instellingen', detail: 'Item', list: title };
  showText('#workspace-title', isNarrow() ? narrowTitles[view] : view === 'settings' ? 'Instellingen' : 'Mijn kluis');
  let active = 'mobile-categories';
  if (view === 'settings') active = 'settings';
  else if (view !== 'categories' && state.filter === 'bin') active = 'mobile-bin';
  else if (view !== 'categories' && state.filter === 'favorites') active = 'mobile-favorites';
  for (const button of document.querySelectorAll('.mobile-navigation button')) {
    button.classList.toggle('active', button.dataset.action === active);
  }
  const kind = features.sync?.state?.kind;
  for (const dot of document.querySelectorAll('.sync-dot, .sync-status')) {
    if (kind) dot.dataset.status = kind;
  }
}

export function updateCounts() {
  const live = entries();
  showText('#nav-all-count', live.length);
  showText('#nav-bin-count', binned().length || '');
  showText('#nav-favorites-count', live.filter((item) => item.favorite).length);
  const perType = typeCounts(live);
  for (const span of document.querySelectorAll('[data-type-count]')) {
    writeText(span, perType.get(span.dataset.typeCount) ?? 0);
  }
  for (const button of document.querySelectorAll('button[data-filter]')) {
    button.classList.toggle('active', button.dataset.filter === state.filter && state.typeFilter === 'all');
  }
  for (const button of document.querySelectorAll('button[data-type-filter]')) {
    button.classList.toggle('active', button.dataset.typeFilter === state.typeFilter);
  }
  const trigger = $('#type-filter-trigger');
  if (trigger && triggerShows.get(trigger) !== state.typeFilter) {
    const all = state.typeFilter === 'all';
    trigger.innerHTML =
      typePicture(all ? 'vault' : state.typeFilter, 'filter-antique') +
      `<span>${esc(all ? 'Alle typen' : getType(state.typeFilter).label)}</span>${icon('chevron', 'filter-chevron')}`;
    triggerShows.set(trigger, state.typeFilter);
  }
}

// The type each filter button shows: the same type is not drawn into it again.
const triggerShows = new WeakMap();

function listLabel() {
  if (state.query) return 'ZOEKRESULTATEN';
  if (state.typeFilter !== 'all') return getType(state.typeFilter).plural.toLocaleUpperCase(locale());
  if (state.filter === 'bin') return 'RECENT VERWIJDERD';
  return state.filter === 'favorites' ? 'FAVORIETEN' : 'ALLE ITEMS';
}

export function renderList() {
  features.transitions?.cancelNavigation();
  features.swipe?.reset();
  const list = $('#item-list');
  if (!list) return;
  const language = locale();
  const query = state.query.toLocaleLowerCase(language);
  // Every text holds the empty search: the texts are read only for a search (see `warmAhead`).
  const found = query === '' ? () => true : (item) => indexedSearchText(item, language).includes(query);
  const bin = state.filter === 'bin';
  // Filtering the list sorted once keeps the order sorting the found items would give (the sort is stable).
  const source = bin ? binned() : inTitleOrder(allEntries(), currentLanguage() === 'nl' ? 'nl' : 'en', (item) => !isTrashed(item));
  const items = source.filter(
    (item) =>
      (state.filter !== 'favorites' || item.favorite) &&
      (state.typeFilter === 'all' || typeOf(item) === state.typeFilter) &&
      found(item),
  );
  if (state.selected !== null && !items.some((item) => item.id === state.selected)) {
    state.selected = null;
    if (state.mobileView === 'detail') state.mobileView = 'list';
    updateWorkspaceView();
  }
  showText('#list-label', listLabel());
  showText('#list-count', `${items.length} ${items.length === 1 ? 'item' : 'items'}`);
  const grouped = isWide() && !state.query && !bin;
  const shown = current();
  if (grouped && shown) state.expandedTypes.add(typeOf(shown));
  const now = Date.now();
  const subtitleOf = (item, inGroup) => {
    const subtitle = bin ? daysLeftText(daysLeft(item, now)) : knownSubtitle(item);
    return inGroup && subtitle === getType(item.type)?.label ? null : subtitle;
  };
  const row = (inGroup) => {
    const subtitles = new Map();
    const looks = new Map();
    const subtitle = (item) => {
      if (!subtitles.has(item)) subtitles.set(item, subtitleOf(item, inGroup));
      return subtitles.get(item);
    };
    // Everything the row's markup shows, worked out once per drawn item for this drawing.
    const look = (item) => {
      let found = looks.get(item);
      if (!found) {
        const selected = item.id === state.selected;
        const icon = serviceBadge(item);
        const key = JSON.stringify([selected, bin, subtitle(item), icon.key]);
        found = { subtitle: subtitle(item), selected, icon, key, id: `${versionOf(item)}|${key}` };
        looks.set(item, found);
      }
      return found;
    };
    return {
      subtitle,
      key: (item) => look(item).id,
      part(item) {
        const { subtitle, selected, icon, key } = look(item);
        return rowPart(item, key, () =>
          rowMarkup(item, { selected, inBin: bin, subtitle, badge: icon.markup(), serviceIcon: icon.host !== null }));
      },
    };
  };
  if (!items.length) {
    forgetRows(list);
    list.innerHTML = emptyListMarkup({ query: state.query, bin, retentionDays: RETENTION_DAYS });
  }
  else if (grouped) drawGroups(list, items, row);
  else drawRows(list, items, row);
  const emptyAll = $('#bin-empty-all');
  if (emptyAll) emptyAll.hidden = !(bin && items.length);
  updateCategoryToggle();
  state.revealed.clear();
  stopReveal();
  renderDetails();
}

// The second line of each version of an item, worked out once: every row's shape depends on it, so a
// drawing asks it of every item in the list, not only of the rows it draws.
const subtitles = new WeakMap();
function knownSubtitle(item) {
  if (!subtitles.has(item)) subtitles.set(item, entrySubtitle(item));
  return subtitles.get(item);
}

// Parsed rows and groups, kept while the list stands as patterns that are never put in the page: each
// draw puts in fresh copies, as rebuilding the list's markup would, and parses only what it has no
// pattern for. A row's pattern is kept by its item (a save never changes an item in place but makes a
// new one) and by everything else its markup shows; a group's by its type, count and open state.
// Whatever a row or group shows must be part of its key. The patterns last as long as the open vault,
// so a workspace drawn anew (after a save) parses only the rows that changed.
let patterns = { session: null, rows: new WeakMap(), groups: new Map() };

// A number for each item object, so that a key can tell two versions of an item apart.
const versions = new WeakMap();
let lastVersion = 0;
function versionOf(item) {
  let version = versions.get(item);
  if (version === undefined) {
    lastVersion += 1;
    version = lastVersion;
    versions.set(item, version);
  }
  return version;
}

const rowPart = (item, key, markup) => ({
  pattern: () => patterns.rows.get(item)?.get(key),
  markup,
  keep(element) {
    let forItem = patterns.rows.get(item);
    // A handful of keys at most: the selection, the layout and the bin's day count change them.
    if (!forItem || forItem.size > 8) patterns.rows.set(item, (forItem = new Map()));
    forItem.set(key, element);
  },
});

const groupPart = (key, markup) => ({
  pattern: () => patterns.groups.get(key),
  markup,
  keep: (element) => patterns.groups.set(key, element),
});

// Fresh elements for `parts`, in their order.
function copies(parts) {
  const found = parts.map((part) => part.pattern() ?? null);
  const missing = parts.filter((_, index) => found[index] === null);
  if (missing.length) {
    const holder = document.createElement('div');
    holder.innerHTML = missing.map((part) => part.markup()).join('');
    const made = [...holder.children];
    let next = 0;
    parts.forEach((part, index) => {
      if (found[index]) return;
      found[index] = made[next];
      next += 1;
      part.keep(found[index]);
    });
  }
  return found.map((pattern) => pattern.cloneNode(true));
}

function keepPatterns() {
  if (patterns.session !== state.session) patterns = { session: state.session, rows: new WeakMap(), groups: new Map() };
}

// The rows of `items` as one windowed list in `container`: only the rows near the view are in the
// page. A row is made when it is drawn, so it shows the selection of that moment.
const rowList = (container, kind, items, row) => ({
  container,
  kind: `${isWide() ? 'wide' : 'narrow'}|${kind}`,
  count: items.length,
  shape: (index) => (row.subtitle(items[index]) === null ? 'one line' : 'two lines'),
  make: (indices) => copies(indices.map((index) => row.part(items[index]))),
  key: (index) => row.key(items[index]),
});

function drawRows(list, items, row) {
  keepPatterns();
  showRows([rowList(list, 'flat', items, row(false))]);
}

// The groups are copied empty and put in the page; their rows are windowed each in its own group. A
// group standing in the list with the same type, count and open state stays, rows and all: its rows
// then stay too where they look the same.
const groupKeys = new WeakMap();
function drawGroups(list, items, row) {
  keepPatterns();
  forgetRows(list);
  const members = new Map(TYPE_KEYS.map((key) => [key, []]));
  for (const item of items) members.get(typeOf(item))?.push(item);
  const shown = TYPE_KEYS.filter((key) => members.get(key).length);
  // A group's summary shows its type and count; whether it is open is the element's own state, which
  // the user changes by opening and closing it.
  const keys = shown.map((key) => `${key}|${members.get(key).length}`);
  const standingGroups = new Map();
  for (const element of list.children) if (groupKeys.has(element)) standingGroups.set(groupKeys.get(element), element);
  const groups = keys.map((key, index) => {
    const element = standingGroups.get(key);
    return element && element.open === state.expandedTypes.has(shown[index]) ? element : null;
  });
  const missing = keys.map((_, index) => index).filter((index) => !groups[index]);
  const made = copies(missing.map((index) => {
    const open = state.expandedTypes.has(shown[index]);
    return groupPart(`${keys[index]}|${open}`, () => itemGroupsMarkup(members.get(shown[index]), state.expandedTypes, () => '')[0]);
  }));
  missing.forEach((index, at) => {
    groups[index] = made[at];
    groupKeys.set(made[at], keys[index]);
  });
  place(list, groups);
  showRows(groups.map((group, index) => rowList(group.querySelector('.category-items'), 'grouped', members.get(shown[index]), row(true))));
}

const listGroups = () => [...document.querySelectorAll('#item-list .desktop-item-category')];

export function updateCategoryToggle() {
  const toggle = $('#toggle-categories');
  if (!toggle) return;
  const groups = listGroups();
  toggle.hidden = groups.length === 0;
  const allOpen = groups.length > 0 && groups.every((group) => group.open);
  writeText(toggle, allOpen ? 'Alles inklappen' : 'Alles uitklappen');
  toggle.setAttribute('aria-label', allOpen ? 'Alle categorieën inklappen' : 'Alle categorieën uitklappen');
}

export function clearGroupSelection() {
  state.selected = null;
  for (const row of document.querySelectorAll('.item-row.selected')) row.classList.remove('selected');
  renderDetails();
}

export function toggleAllCategories() {
  const groups = listGroups();
  const open = groups.some((group) => !group.open);
  for (const group of groups) {
    group.open = open;
    if (open) state.expandedTypes.add(group.dataset.category);
    else state.expandedTypes.delete(group.dataset.category);
  }
  if (!open) clearGroupSelection();
  updateCategoryToggle();
}

export function onGroupToggle(event) {
  const group = event.target;
  if (!state.session || !(group instanceof HTMLDetailsElement) || !group.classList.contains('desktop-item-category')) return;
  if (!group.isConnected) return;
  const key = group.dataset.category;
  if (group.open) {
    state.expandedTypes.add(key);
  } else {
    state.expandedTypes.delete(key);
    const shown = current();
    if (shown && typeOf(shown) === key) clearGroupSelection();
  }
  updateCategoryToggle();
}

// Rows brought in as the view moves carry badges of their own that wait for a logo.
onRowsDrawn(() => hydrateServiceIcons());

// Every drawing of the list ends with one of the details, and with it the waiting badges of both are
// handed to the icon loader.
export function renderDetails() {
  drawDetails();
  hydrateServiceIcons();
}

// The details' markup last put in the pane: a redraw that would put in the same markup leaves the pane
// as it stands (a keystroke in the search field redraws the details too), unless the focus is in it,
// which a redraw has always taken away.
let shownDetails = { pane: null, markup: '' };

function drawDetails() {
  const pane = $('#item-detail');
  if (!pane) return;
  const markup = detailsMarkup();
  if (shownDetails.pane === pane && shownDetails.markup === markup && !pane.contains(document.activeElement)) return;
  pane.innerHTML = markup;
  shownDetails = { pane, markup };
}

function detailsMarkup() {
  const item = current();
  if (!item) return emptyDetailMarkup(entries().length > 0);
  const inBin = isTrashed(item);
  const fields = detailFields(item)
    .filter((field) => entryValue(item, field) !== '')
    .map((field) => fieldHtml(item, field, state.revealed.has(field.key)));
  return detailMarkup(item, {
    inBin,
    badge: serviceBadge(item, true).markup(),
    banner: inBin ? binBannerMarkup({ item, format: date }) : '',
    fields,
    updated: longDate(item.updatedAt),
  });
}

// Page changes slide a cleaned copy of the old page against the new one.
function captureView({ item = false } = {}) {
  const transitions = features.transitions;
  if (!transitions) return null;
  transitions.cancelNavigation();
  const wide = isWide();
  let source = $('.archive-panel');
  if (state.mobileView === 'settings') source = $('.settings-panel');
  else if (wide && (item || state.mobileView === 'detail')) source = $('#item-detail');
  const top = Math.max(0, $('.topbar')?.getBoundingClientRect().bottom ?? 0);
  return transitions.capture(source, wide ? 'desktop' : state.mobileView, { top });
}

function animateView(direction, copied) {
  const transitions = features.transitions;
  if (!transitions) return;
  let target = $('.archive-panel');
  if (state.mobileView === 'settings') target = $('.settings-panel');
  else if (isWide() && state.mobileView === 'detail') target = $('#item-detail');
  if (target) transitions.enter(target, direction, copied);
  else copied?.layer.replaceChildren();
}

export function openList({ filter = 'all', type = 'all' } = {}) {
  if (!state.session) return;
  if (state.filter === filter && state.typeFilter === type && state.mobileView === 'list' && !state.query) return;
  const copied = captureView();
  state.listScroll = null;
  state.revealed.clear();
  stopReveal();
  state.query = '';
  const search = $('#search');
  if (search) search.value = '';
  state.filter = filter;
  state.typeFilter = type;
  state.mobileView = 'list';
  state.selected = null;
  if (type !== 'all') state.expandedTypes.add(type);
  updateCounts();
  renderList();
  updateWorkspaceView();
  window.scrollTo(0, 0);
  resetScroll('.item-list-pane', '#item-detail');
  animateView('forward', copied);
}

export function openItem(id) {
  if (!viewItems().some((item) => item.id === id)) return;
  if (state.mobileView === 'detail' && state.selected === id) return;
  const copied = captureView({ item: true });
  if (state.mobileView === 'list') state.listScroll = { key: listKey(), top: window.scrollY };
  features.swipe?.reset();
  state.revealed.clear();
  stopReveal();
  state.selected = id;
  state.mobileView = 'detail';
  for (const row of document.querySelectorAll('.item-row')) row.classList.toggle('selected', row.dataset.item === id);
  renderDetails();
  updateWorkspaceView();
  window.scrollTo(0, 0);
  resetScroll('#item-detail');
  animateView('forward', copied);
}

function toCategories() {
  state.mobileView = 'categories';
  state.listScroll = null;
  state.query = '';
  const search = $('#search');
  if (search) search.value = '';
  state.filter = 'all';
  state.typeFilter = 'all';
  renderList();
  window.scrollTo(0, 0);
}

export function mobileBack() {
  const copied = captureView();
  state.revealed.clear();
  stopReveal();
  features.swipe?.reset();
  if (state.mobileView === 'detail') {
    state.mobileView = 'list';
    state.selected = null;
    for (const row of document.querySelectorAll('.item-row.selected')) row.classList.remove('selected');
    renderDetails();
    updateWorkspaceView();
    window.scrollTo(0, savedListScroll());
  } else {
    toCategories();
    updateWorkspaceView();
  }
  animateView('back', copied);
}

export function showCategories() {
  const moving = state.mobileView !== 'categories';
  const copied = moving ? captureView() : null;
  state.revealed.clear();
  stopReveal();
  features.swipe?.reset();
  toCategories();
  updateWorkspaceView();
  if (moving) animateView('back', copied);
}

export function showSettings() {
  if (!state.session) return;
  const moving = state.mobileView !== 'settings';
  const copied = moving ? captureView() : null;
  state.revealed.clear();
  stopReveal();
  renderDetails();
  state.mobileView = 'settings';
  updateWorkspaceView();
  window.scrollTo(0, 0);
  if (moving) animateView('forward', copied);
}

export function chooseTypeFilter() {
  if (!state.session) return;
  showTypePicker({
    modal: $('#modal'),
    title: 'Open een lade.',
    subtitle: 'Waar in je archief wil je zoeken?',
    selected: state.typeFilter === 'all' ? null : state.typeFilter,
    allowAll: true,
    onSelect(key) {
      closeModal();
      openList({ type: key });
    },
  });
}

export function revealField(button) {
  const item = current();
  const key = button.dataset.field;
  if (!item || !detailFields(item).some((field) => field.key === key && field.secret)) return;
  if (state.revealed.has(key)) state.revealed.delete(key);
  else state.revealed.add(key);
  stopReveal();
  renderDetails();
  $(`[data-action="reveal-field"][data-field="${CSS.escape(key)}"]`)?.focus({ preventScroll: true });
  hideRevealedAfter(REVEAL_MS, () => {
    state.revealed.clear();
    if (state.session) renderDetails();
  });
}

export function copyField(button) {
  const item = current();
  const field = item ? detailFields(item).find((candidate) => candidate.key === button.dataset.field) : null;
  if (field) return copy(entryValue(item, field));
  return undefined;
}

export async function toggleFavorite() {
  const item = current();
  if (!item || isTrashed(item)) return;
  const updatedAt = new Date().toISOString();
  const list = entries().map((entry) => (entry.id === item.id ? { ...entry, favorite: !entry.favorite, updatedAt } : entry));
  if (await persist(list)) {
    updateCounts();
    renderList();
  }
}

export function viewImage() {
  const item = current();
  if (!item?.image) return;
  showModal(
    `<div class="modal-heading"><div><h2 id="modal-title">${esc(item.title)}</h2></div>` +
      `<button class="icon-button" type="button" data-action="close-modal" aria-label="Sluiten">${icon('close')}</button></div>` +
      `<img class="record-image-full" src="data:image/jpeg;base64,${esc(item.image.data)}" alt="Bijlage bij dit item">`,
  );
}

export function onKey(event) {
  if (!state.session) return;
  const modalOpen = $('#modal').open;
  if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === 'l') {
    event.preventDefault();
    lock();
  } else if (event.key === '/' && !modalOpen && !event.target.closest?.('input, textarea, select')) {
    event.preventDefault();
    $('#search')?.focus();
  } else if (event.key === 'Escape' && !modalOpen) {
    state.revealed.clear();
    stopReveal();
    renderDetails();
  }
}
