// The markup of an open vault: the frame with its navigation, the list, its groups and rows, the
// details of one item, and the settings panel. Every text from the vault or the native side passes
// through `esc`, in attributes too. The behaviour lives in the module `app`.
import { esc, safeUrl, domain } from './markup.mjs';
import { icon } from './icons.mjs';
import { navigationIcon, typePicture } from './antique-icons.mjs';
import { ITEM_TYPES, TYPE_KEYS, entryValue, getType } from './types.mjs';
import { versionLabel } from './about.mjs';

export const MASK = '•••• •••• •••• ••••';

const typeKey = (item) => item.type ?? 'login';

// The number of items of each type, counted in one pass: the frame shows each count in more than one place.
export function typeCounts(entries) {
  const counts = new Map(TYPE_KEYS.map((key) => [key, 0]));
  for (const item of entries) {
    const key = typeKey(item);
    if (counts.has(key)) counts.set(key, counts.get(key) + 1);
  }
  return counts;
}

// ---------------------------------------------------------------------------------------------
// Frame

function sidebarMarkup({ brand, entries, favorites, safety }) {
  const navItem = (attributes, picture, label, countId, value) =>
    `<button class="nav-item" type="button" ${attributes}>${picture}<span>${label}</span>` +
    `<span id="${countId}">${value}</span></button>`;
  const types = TYPE_KEYS.map(
    (key) =>
      `<button class="nav-item" type="button" data-type-filter="${key}">${typePicture(key, 'nav-antique')}` +
      `<span>${esc(ITEM_TYPES[key].plural)}</span><span data-type-count="${key}"></span></button>`,
  ).join('');
  return (
    '<aside class="sidebar">' +
    `<a class="brand" href="./" aria-label="Vesmar startpagina">${brand}</a>` +
    '<nav aria-label="Kluisnavigatie">' +
    navItem('data-filter="all"', navigationIcon('categories'), 'Alle items', 'nav-all-count', entries.length) +
    navItem('data-filter="favorites"', navigationIcon('favorites'), 'Favorieten', 'nav-favorites-count', favorites) +
    (safety.bin ? navItem('data-filter="bin"', navigationIcon('bin'), 'Recent verwijderd', 'nav-bin-count', safety.binCount || '') : '') +
    '</nav>' +
    `<details class="sidebar-categories"><summary><span>Categorieën</span>${icon('chevron')}</summary>` +
    `<nav class="type-nav" aria-label="Itemtypen">${types}</nav></details>` +
    '<div class="sidebar-bottom">' +
    `<button class="nav-item" type="button" data-action="settings">${navigationIcon('settings')}<span>Instellingen</span></button>` +
    '</div></aside>'
  );
}

function topbarMarkup() {
  return (
    '<header class="topbar"><div class="workspace-heading">' +
    `<button class="mobile-back" type="button" data-action="mobile-back" aria-label="Terug">${icon('back')}` +
    '<span id="mobile-back-title">Alle items</span></button>' +
    '<h1 id="workspace-title">Mijn kluis</h1></div>' +
    '<div class="workspace-actions">' +
    '<button class="text-button desktop-device" type="button" data-action="sync"><span class="sync-dot"></span><span>Apparaten</span></button>' +
    '<button class="button lock-shortcut" type="button" data-action="lock" aria-label="Kluis vergrendelen" title="Kluis vergrendelen">' +
    `${icon('lock')}<span>Vergrendelen</span></button>` +
    `<button class="button primary add-item" type="button" data-action="add" aria-label="Nieuw item">${icon('plus')}<span>Nieuw item</span></button>` +
    '</div></header>'
  );
}

function categoryRow(attributes, picture, label, value) {
  return (
    `<button class="category-row" type="button" ${attributes}>${picture}<span>${label}</span>` +
    `<span class="category-count">${value}</span>${icon('chevron')}</button>`
  );
}

function categoryPanelMarkup(entries, counts) {
  const row = (key) => categoryRow(`data-type-filter="${key}"`, typePicture(key), esc(ITEM_TYPES[key].plural), counts.get(key));
  const filled = TYPE_KEYS.filter((key) => counts.get(key) > 0);
  const empty = TYPE_KEYS.filter((key) => counts.get(key) === 0);
  const rest = empty.length
    ? `<details class="empty-categories"><summary><span>Overige categorieën</span>${icon('chevron')}</summary>${empty.map(row).join('')}</details>`
    : '';
  return (
    '<section class="category-panel" aria-label="Categorieën">' +
    categoryRow('data-filter="all"', typePicture('vault'), 'Alle items', entries.length) +
    filled.map(row).join('') +
    rest +
    '</section>'
  );
}

function toolbarMarkup() {
  return (
    '<div class="vault-toolbar"><div class="toolbar-controls">' +
    '<button class="type-filter-button" id="type-filter-trigger" type="button" data-action="choose-type-filter" ' +
    'aria-haspopup="dialog" aria-label="Filter op itemtype"><span>Alle typen</span></button>' +
    `<label class="search-field">${icon('search')}` +
    '<input id="search" type="search" aria-label="Zoeken in je kluis" placeholder="Zoeken" autocomplete="off">' +
    '<kbd>/</kbd></label>' +
    '</div></div>'
  );
}

function columnsMarkup() {
  return (
    '<div class="vault-columns"><div class="item-list-pane"><div class="list-heading">' +
    '<span id="list-label">ALLE ITEMS</span><span id="list-count"></span>' +
    '<button class="text-button category-toggle-all" id="toggle-categories" type="button" data-action="toggle-categories" ' +
    'aria-label="Alle categorieën uitklappen" hidden>Alles uitklappen</button>' +
    '<button class="text-button bin-empty-all" id="bin-empty-all" type="button" data-action="bin-empty" hidden>Prullenbak legen</button>' +
    '</div><div id="item-list"></div></div>' +
    '<div class="detail-stage"><div class="detail-pane" id="item-detail"></div></div></div>'
  );
}

function settingsEntry(action, iconName, label, second = '', secondClass = '') {
  const small = second ? `<small${secondClass ? ` class="${secondClass}"` : ''}>${second}</small>` : '';
  return (
    `<button type="button" data-action="${action}">${icon(iconName)}<span>${label}${small}</span>` +
    `${icon('chevron', 'settings-chevron')}</button>`
  );
}

// `opens(action)` tells whether the page holds the screen behind an entry; an entry whose screen is
// not there yet is left out rather than shown as a button that does nothing.
function settingsPanelMarkup({ demo, status, serviceIcons, appInfo, safety, opens }) {
  const group = (entries) => {
    const shown = entries.filter(Boolean);
    return shown.length ? `<div class="settings-group">${shown.join('')}</div>` : '';
  };
  const entry = (action, ...rest) => (opens(action) ? settingsEntry(action, ...rest) : '');
  const groups = [
    group([
      settingsEntry('sync', 'devices', 'Apparaten en synchronisatie', esc(status), 'sync-status'),
      entry('backup', 'download', 'Back-ups en herstel'),
    ]),
  ];
  if (!demo) groups.push(group([entry('excel', 'archive', 'Excel importeren en exporteren', 'Leesbare gegevens overzetten')]));
  if (serviceIcons) {
    const line = serviceIcons.enabled ? 'Automatisch ophalen' : 'Alleen bewaarde iconen';
    groups.push(group([entry('service-icons-settings', 'image', 'Diensticonen', line)]));
  }
  if (safety.recovery !== 'none') {
    groups.push(
      group([
        entry('change-password', 'lock', 'Hoofdwachtwoord veranderen'),
        entry('recovery', 'key', 'Herstelsleutel', safety.recovery === 'on' ? 'Ingesteld' : 'Nog niet ingesteld'),
      ]),
    );
  }
  groups.push(
    group([
      settingsEntry('generator', 'key', 'Wachtwoordmaker'),
      settingsEntry('language', 'info', 'Language / Taal', 'English / Nederlands'),
      settingsEntry('about', 'info', 'Over Vesmar', versionLabel(appInfo)),
      settingsEntry('lock', 'lock', 'Kluis vergrendelen'),
    ]),
  );
  return `<section class="settings-panel" aria-label="Instellingen"><p class="settings-intro">Je kluis en je apparaten.</p>${groups.join('')}</section>`;
}

function mobileNavigationMarkup(safety) {
  const entry = (action, picture, label) =>
    `<button type="button" data-action="${action}">${navigationIcon(picture)}<span>${label}</span></button>`;
  return (
    '<nav class="mobile-navigation" aria-label="Hoofdnavigatie">' +
    entry('mobile-favorites', 'favorites', 'Favorieten') +
    entry('mobile-categories', 'categories', 'Categorieën') +
    (safety.bin ? entry('mobile-bin', 'bin', 'Verwijderd') : '') +
    entry('settings', 'settings', 'Instellingen') +
    '</nav>'
  );
}

// The frame of the workspace as parts, each a single element in document order, so that a workspace
// standing in the page can be brought up to date part by part. A part's `key` changes whenever its
// markup would show something else (the pictures' gradient ids aside, which are new in every
// markup); `markup()` builds it. `selector` finds the part's element in the frame. What the list and
// the details show is not in the frame: their containers are drawn empty and filled by the page.
export function workspaceParts({ brand, entries, demo, status, serviceIcons, appInfo, safety, opens = () => true }) {
  const favorites = entries.filter((item) => item.favorite).length;
  const counts = typeCounts(entries);
  const perType = TYPE_KEYS.map((key) => counts.get(key));
  const settings = settingsPanelMarkup({ demo, status, serviceIcons, appInfo, safety, opens });
  const parts = [
    {
      name: 'sidebar',
      selector: '.sidebar',
      key: JSON.stringify([brand, entries.length, favorites, safety.bin, safety.binCount || '']),
      markup: () => sidebarMarkup({ brand, entries, favorites, safety }),
    },
    { name: 'topbar', selector: '.topbar', key: '', markup: topbarMarkup },
  ];
  if (demo) parts.push({ name: 'banner', selector: '.demo-banner', key: '', markup: () => DEMO_BANNER });
  parts.push(
    { name: 'toolbar', selector: '.vault-toolbar', key: '', markup: toolbarMarkup },
    {
      name: 'categories',
      selector: '.category-panel',
      key: JSON.stringify([entries.length, perType]),
      markup: () => categoryPanelMarkup(entries, counts),
    },
    { name: 'columns', selector: '.vault-columns', key: '', markup: columnsMarkup },
    { name: 'settings', selector: '.settings-panel', key: settings, markup: () => settings },
    { name: 'footer', selector: '.workspace-footer', key: String(demo), markup: () => footerMarkup(demo) },
    { name: 'navigation', selector: '.mobile-navigation', key: String(safety.bin), markup: () => mobileNavigationMarkup(safety) },
  );
  return parts;
}

const DEMO_BANNER =
  '<div class="demo-banner"><p>Voorbeeldkluis · verzonnen gegevens</p>' +
  '<button class="text-button" type="button" data-action="own-vault">Je eigen kluis →</button></div>';

const footerMarkup = (demo) =>
  `<footer class="workspace-footer">${icon('shield')}<span>${demo ? 'Voorbeeldgegevens' : 'Lokaal versleuteld'}</span></footer>`;

export const workspaceMarkup = (options) => frameMarkup(workspaceParts(options));

// The whole screen from its parts.
export function frameMarkup(parts) {
  const part = Object.fromEntries(parts.map(({ name, markup }) => [name, markup()]));
  return (
    '<div class="workspace" data-mobile-view="categories">' +
    part.sidebar +
    '<main class="main-workspace">' +
    part.topbar +
    (part.banner ?? '') +
    '<section class="archive-panel" aria-label="Opgeslagen items">' +
    part.toolbar +
    part.categories +
    part.columns +
    '</section>' +
    part.settings +
    part.footer +
    '</main>' +
    part.navigation +
    '</div>'
  );
}

// ---------------------------------------------------------------------------------------------
// List

// `host` and `image` come from the service-icon loader; a known logo is drawn at once.
export function badgeMarkup(item, { large = false, host = null, image = null } = {}) {
  const classes = ['item-badge', large ? 'large' : '', host ? 'service-badge' : ''].filter(Boolean).join(' ');
  const hostAttribute = host ? ` data-service-host="${esc(host)}"` : '';
  if (host && image) {
    return (
      `<span class="${classes}"${hostAttribute} data-icon-ready="true">` +
      `<img class="service-logo" src="${esc(image)}" alt="" draggable="false" decoding="sync"></span>`
    );
  }
  return `<span class="${classes}"${hostAttribute}>${typePicture(typeKey(item))}</span>`;
}

// One row: the swipe action under the row surface. `subtitle` null leaves the second line out.
export function rowMarkup(item, { selected, inBin, subtitle, badge, serviceIcon }) {
  const id = esc(item.id);
  const removal = inBin
    ? { action: 'bin-delete-item', label: `${item.title} definitief verwijderen` }
    : { action: 'delete-item', label: `${item.title} verwijderen` };
  const rowClasses = ['item-row', selected ? 'selected' : '', serviceIcon ? 'has-service-icon' : ''].filter(Boolean).join(' ');
  return (
    '<div class="swipe-item">' +
    `<button class="swipe-delete" type="button" data-action="${removal.action}" data-delete-item="${id}" ` +
    `aria-label="${esc(removal.label)}" aria-hidden="true" tabindex="-1" disabled>${icon('trash')}<span>Verwijder</span></button>` +
    `<button class="${rowClasses}" type="button" data-item="${id}">${badge}` +
    `<span class="item-summary"><strong>${esc(item.title)}</strong>` +
    `${subtitle === null ? '' : `<span>${esc(subtitle)}</span>`}</span>` +
    `${item.favorite ? icon('star', 'row-star') : ''}</button></div>`
  );
}

// The list grouped by type, in the table's order; `row(item)` draws one row of a group.
export function groupedItemsMarkup(items, expandedTypes, row) {
  return itemGroupsMarkup(items, expandedTypes, row).join('');
}

// The same groups one by one, each a single element, for a list that redraws only what changed.
export function itemGroupsMarkup(items, expandedTypes, row) {
  const groups = new Map(TYPE_KEYS.map((key) => [key, []]));
  for (const item of items) groups.get(typeKey(item))?.push(item);
  return TYPE_KEYS.filter((key) => groups.get(key).length).map((key) => {
    const group = groups.get(key);
    return (
      `<details class="desktop-item-category" data-category="${key}"${expandedTypes.has(key) ? ' open' : ''}>` +
      `<summary>${typePicture(key)}<span class="item-category-title">${esc(ITEM_TYPES[key].plural)}</span>` +
      `<span class="item-category-count">${group.length}</span>${icon('chevron')}</summary>` +
      `<div class="category-items">${group.map(row).join('')}</div></details>`
    );
  });
}

export function emptyListMarkup({ query, bin, retentionDays }) {
  if (query) {
    return `<div class="empty-list">${icon('search')}<h3>Niets gevonden.</h3><p>Probeer een andere naam of een ander type.</p></div>`;
  }
  if (bin) {
    return `<div class="empty-list">${icon('vault')}<h3>Hier staat niets.</h3><p>Verwijderde items blijven hier ${retentionDays} dagen staan.</p></div>`;
  }
  return (
    `<div class="empty-list">${icon('vault')}<h3>Een lege bladzijde.</h3><p>Geef je eerste item een vertrouwde plek.</p>` +
    `<button class="button primary" type="button" data-action="add">${icon('plus')}<span>Nieuw item</span></button></div>`
  );
}

// ---------------------------------------------------------------------------------------------
// Details

export function fieldHtml(item, field, revealed) {
  const value = entryValue(item, field);
  const key = esc(field.key);
  const label = esc(field.label);
  let text;
  const classes = [];
  if (field.secret) {
    classes.push('secret-value');
    if (revealed) classes.push('revealed');
    text = revealed ? esc(value) : MASK;
  } else if (field.link && safeUrl(value)) {
    text =
      `<a href="${esc(safeUrl(value))}" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">` +
      `${esc(domain(value) || value)}${icon('external')}</a>`;
  } else {
    text = value ? esc(value) : 'Niet ingevuld';
  }
  if (!value) classes.push('muted');
  const reveal = field.secret
    ? `<button class="icon-button" type="button" data-action="reveal-field" data-field="${key}" ` +
      `aria-label="${label} ${revealed ? 'verbergen' : 'tonen'}" aria-pressed="${revealed}">${icon('eye')}</button>`
    : '';
  const copy =
    `<button class="icon-button" type="button" data-action="copy-field" data-field="${key}" aria-label="${label} kopiëren"` +
    `${value ? '' : ' disabled'}>${icon('copy')}</button>`;
  return (
    `<div class="detail-field${field.secret ? ' secret-field' : ''}"><span class="field-label">${label}</span>` +
    `<div class="field-value"><span${classes.length ? ` class="${classes.join(' ')}"` : ''}>${text}</span>` +
    `<div class="field-buttons">${reveal}${copy}</div></div></div>`
  );
}

export function emptyDetailMarkup(hasItems) {
  const [heading, line] = hasItems
    ? ['Kies een item', 'De gegevens verschijnen hier.']
    : ['Je kluis is nog leeg', 'Bewaar je eerste login, notitie of sleutel.'];
  return (
    '<div class="empty-detail"><img src="./favicon.svg" alt="Ouderwetse kluis">' +
    `<p class="eyebrow">EEN PLEK VOOR WAT BELANGRIJK IS</p><h2>${heading}</h2><p>${line}</p>` +
    '<span class="ornament" aria-hidden="true">— ✦ —</span></div>'
  );
}

// The shown item: `fields` are the drawn fields, `banner` the bin notice for an item in the bin.
export function detailMarkup(item, { inBin, badge, banner, fields, updated }) {
  const type = getType(item.type);
  const actions = inBin
    ? ''
    : '<div class="detail-actions">' +
      `<button class="icon-button favorite-button${item.favorite ? ' is-favorite' : ''}" type="button" data-action="favorite" ` +
      `aria-label="${item.favorite ? 'Verwijderen uit' : 'Toevoegen aan'} favorieten" aria-pressed="${Boolean(item.favorite)}">${icon('star')}</button>` +
      `<button class="button edit-button" type="button" data-action="edit">${icon('edit')}<span>Bewerken</span></button>` +
      '<button class="button delete-shortcut" type="button" data-action="delete" aria-label="Item verwijderen" title="Item verwijderen">' +
      `${icon('trash')}<span>Verwijderen</span></button></div>`;
  const image = item.image
    ? '<section class="record-image-section"><span class="field-label">Afbeelding</span>' +
      '<button class="record-image-button" type="button" data-action="view-image" aria-label="Afbeelding groter bekijken">' +
      `<img src="data:image/jpeg;base64,${esc(item.image.data)}" alt="Afbeelding bij ${esc(item.title)}" loading="lazy"></button></section>`
    : '';
  const notes = item.notes
    ? `<section class="notes-section"><span class="field-label">${typeKey(item) === 'note' ? 'Notitie' : 'Aantekeningen'}</span>` +
      `<p>${esc(item.notes)}</p></section>`
    : '';
  return (
    `<div class="detail-top"><span class="item-type">${typePicture(typeKey(item), 'tiny-antique')}` +
    `<span>${esc(type?.label ?? 'Item')}</span></span>${actions}</div>` +
    banner +
    `<div class="detail-identity">${badge}<h2>${esc(item.title)}</h2></div>` +
    `<div class="detail-fields">${fields.join('')}</div>` +
    image +
    notes +
    `<p class="item-metadata">Bijgewerkt op ${esc(updated)}</p>`
  );
}
