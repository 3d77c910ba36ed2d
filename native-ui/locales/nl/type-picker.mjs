// The grid of thirteen drawers in which the user picks the kind of a new item, or the kind by which
// to filter the list. It lives in the page's one dialog.
import { esc } from './markup.mjs';
import { icon } from './icons.mjs';
import { typeIcon } from './antique-icons.mjs';
import { ITEM_TYPES, TYPE_KEYS } from './types.mjs';

const NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII', 'XIII'];

// The two texts on each card; the card's name is shorter than the type's label for several kinds.
const CARDS = {
  login: ['Login', 'Accounts & toegang'],
  serial: ['Licentie', 'Licenties & serienummers'],
  server: ['Server', 'Servers & verbindingen'],
  cloudflare: ['Cloudflare', 'Domeinen & tokens'],
  api: ['API-sleutels', 'Sleutels & koppelingen'],
  database: ['Database', 'Gegevens & toegang'],
  wifi: ['Wifi-netwerk', 'Netwerk & toegang'],
  router: ['Router', 'Apparaat & beheer'],
  email: ['E-mail', 'Post & mailservers'],
  internet: ['Internet', 'Provider & abonnement'],
  streaming: ['Streaming & tv', 'Films, series & televisie'],
  note: ['Notitie', 'Gedachten & notities'],
  custom: ['Overig', 'Andere kostbaarheden'],
};

const MOVES = {
  ArrowRight: (index) => index + 1,
  ArrowLeft: (index) => index - 1,
  ArrowDown: (index, columns) => index + columns,
  ArrowUp: (index, columns) => index - columns,
  Home: () => 0,
  End: (index, columns, count) => count - 1,
};

// The card a key moves to from `index` in a grid of `columns`, wrapping around; null for other keys.
export function pickerTarget(key, index, columns, count = TYPE_KEYS.length) {
  if (!Object.hasOwn(MOVES, key)) return null;
  const target = MOVES[key](index, Math.max(1, columns), count);
  return ((target % count) + count) % count;
}

function cardMarkup(key, index, selected) {
  const [name, caption] = CARDS[key];
  const chosen = key === selected;
  return (
    `<button class="type-card${chosen ? ' selected' : ''}" type="button" data-pick-type="${key}" ` +
    `aria-label="${esc(ITEM_TYPES[key].label)} kiezen"${chosen ? ' aria-current="true"' : ''}>` +
    `<span class="type-card-number" aria-hidden="true">${NUMERALS[index]}</span>` +
    `${typeIcon(key)}<strong>${esc(name)}</strong>` +
    `<span class="type-card-caption">${esc(caption)}</span>` +
    '<span class="type-card-mark" aria-hidden="true">✦</span></button>'
  );
}

export function pickerMarkup({ title, subtitle, selected, allowAll }) {
  const footerButton = allowAll
    ? `<button class="button" type="button" data-pick-all>${icon('archive')}<span>Alle typen tonen</span></button>`
    : '<button class="text-button" type="button" data-action="close-modal">Annuleren</button>';
  return (
    '<div class="modal-heading picker-heading"><div>' +
    '<p class="eyebrow">HET PERSOONLIJKE ARCHIEF</p>' +
    `<h2 id="modal-title">${esc(title)}</h2></div>` +
    `<button class="icon-button" type="button" data-action="close-modal" aria-label="Venster sluiten">${icon('close')}</button>` +
    '</div>' +
    `<p class="picker-intro">${esc(subtitle)}</p>` +
    '<div class="type-card-grid" role="group" aria-label="Kies het soort item">' +
    TYPE_KEYS.map((key, index) => cardMarkup(key, index, selected)).join('') +
    '</div>' +
    '<div class="picker-footer"><p class="picker-signature">Voor alles wat een eigen plek verdient.</p>' +
    `${footerButton}</div>`
  );
}

const columnsOf = (grid) => {
  const template = getComputedStyle(grid).gridTemplateColumns;
  return template && template !== 'none' ? template.trim().split(/\s+/).length : 1;
};

export function showTypePicker({
  modal,
  title = 'Wat wil je bewaren?',
  subtitle = 'Kies een lade voor je persoonlijke archief.',
  selected = null,
  allowAll = false,
  onSelect,
}) {
  modal.classList.remove('item-editor-open');
  modal.classList.add('type-picker-open');
  modal.innerHTML = pickerMarkup({ title, subtitle, selected, allowAll });
  const grid = modal.querySelector('.type-card-grid');
  const cards = [...grid.querySelectorAll('.type-card')];
  grid.addEventListener('click', (event) => {
    const card = event.target.closest('[data-pick-type]');
    if (card) onSelect(card.dataset.pickType);
  });
  modal.querySelector('[data-pick-all]')?.addEventListener('click', () => onSelect('all'));
  grid.addEventListener('keydown', (event) => {
    const index = cards.indexOf(event.target);
    if (index < 0) return;
    const target = pickerTarget(event.key, index, columnsOf(grid));
    if (target === null) return;
    event.preventDefault();
    cards[target].focus();
  });
  if (!modal.open) modal.showModal();
  modal.scrollTop = 0;
  const focus = cards.find((card) => card.dataset.pickType === selected) ?? cards[0];
  focus.focus({ preventScroll: true });
}
