// The workspace of an open vault, in its first form: the frame with the navigation, the header
// with the lock, and the list of the live items by title.
import { esc } from './app.mjs';
import { icon } from './icons.mjs';
import { navigationIcon, typeIcon } from './antique-icons.mjs';

function itemRow(item) {
  return (
    `<li><button class="item-row" type="button" data-item="${esc(item.id)}">` +
    `${typeIcon(item.type || 'login', 'row-antique')}<span class="row-title">${esc(item.title)}</span>` +
    `${item.favorite ? icon('star', 'row-star') : ''}</button></li>`
  );
}

function itemList(entries) {
  if (!entries.length) {
    return (
      `<div class="empty-list">${icon('vault')}<h3>Een lege bladzijde.</h3>` +
      '<p>Geef je eerste item een vertrouwde plek.</p></div>'
    );
  }
  return `<ul class="item-list">${entries.map(itemRow).join('')}</ul>`;
}

export function workspaceMarkup({ brand, entries, demo, safety }) {
  const favorites = entries.filter((item) => item.favorite).length;
  const bin = safety.bin
    ? `<button class="nav-item" type="button" data-filter="bin">${navigationIcon('bin')}<span>Recent verwijderd</span><span id="nav-bin-count">${safety.binCount}</span></button>`
    : '';
  return (
    '<div class="workspace" data-mobile-view="categories">' +
    '<aside class="sidebar">' +
    `<a class="brand" href="./" aria-label="Vesmar startpagina">${brand}</a>` +
    '<nav aria-label="Kluisnavigatie">' +
    `<button class="nav-item" type="button" data-filter="all">${navigationIcon('categories')}<span>Alle items</span><span id="nav-all-count">${entries.length}</span></button>` +
    `<button class="nav-item" type="button" data-filter="favorites">${navigationIcon('favorites')}<span>Favorieten</span><span id="nav-favorites-count">${favorites}</span></button>` +
    `${bin}</nav>` +
    '</aside>' +
    '<main class="main-workspace">' +
    '<header class="topbar">' +
    '<div class="workspace-heading"><h1 id="workspace-title">Mijn kluis</h1></div>' +
    '<div class="workspace-actions">' +
    `<button class="button lock-shortcut" type="button" data-action="lock" aria-label="Kluis vergrendelen" title="Kluis vergrendelen">${icon('lock')}<span>Vergrendelen</span></button>` +
    '</div>' +
    '</header>' +
    '<section class="archive-panel" aria-label="Opgeslagen items">' +
    `<div class="list-heading"><span id="list-label">Alle items</span><span id="list-count">${entries.length}</span></div>` +
    `<div id="item-list">${itemList(entries)}</div>` +
    '</section>' +
    `<footer class="workspace-footer">${icon('shield')}<span>${demo ? 'Voorbeeldgegevens' : 'Lokaal versleuteld'}</span></footer>` +
    '</main>' +
    '</div>'
  );
}
