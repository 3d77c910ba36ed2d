// Antique pictures in the metal, parchment, wood and rivet style of the emblem. Every picture
// carries its own gradients under fresh ids, so many can stand in one page and any one can be
// removed or copied without breaking the others.
import { cleanClass } from './icons.mjs';

let sequence = 0;

const stops = (list) =>
  list.map(([offset, color]) => `<stop offset="${offset}" stop-color="${color}"/>`).join('');

const linear = (id, [x2, y2], list) =>
  `<linearGradient id="${id}" x1="0" y1="0" x2="${x2}" y2="${y2}">${stops(list)}</linearGradient>`;

const DIAGONAL = [1, 1];

// ---------------------------------------------------------------------------------------------
// Navigation pictures, 40 × 40

const navigationDrawings = {
  favorites: (brass) =>
    `<path d="m20 4.5 4.6 9.4 10.3 1.5-7.5 7.3 1.8 10.3L20 28.1 10.8 33l1.8-10.3-7.5-7.3 10.3-1.5Z" fill="url(#${brass})" stroke="#7d5c34" stroke-width="1.3" stroke-linejoin="round"/>` +
    '<path d="m20 11.2 2.5 5.1 5.6.8-4.1 4 1 5.6-5-2.7-5 2.7 1-5.6-4.1-4 5.6-.8Z" fill="none" stroke="#f4e0b0" stroke-width=".8" stroke-linejoin="round" opacity=".85"/>',
  categories: (brass, wood) =>
    `<rect x="7" y="5" width="26" height="27" rx="2" fill="url(#${wood})" stroke="#3e2c1d" stroke-width="1.1"/>` +
    `<rect x="9.5" y="8" width="21" height="10" rx="1" fill="#2e2219" stroke="url(#${brass})" stroke-width="1.4"/>` +
    `<rect x="9.5" y="20" width="21" height="10" rx="1" fill="#2e2219" stroke="url(#${brass})" stroke-width="1.4"/>` +
    `<rect x="16.5" y="11.8" width="7" height="2.4" rx="1.2" fill="url(#${brass})" stroke="#7d5c34" stroke-width=".5"/>` +
    `<rect x="16.5" y="23.8" width="7" height="2.4" rx="1.2" fill="url(#${brass})" stroke="#7d5c34" stroke-width=".5"/>` +
    '<circle cx="11.6" cy="10" r=".9" fill="#f4e0b0"/><circle cx="28.4" cy="10" r=".9" fill="#f4e0b0"/>' +
    `<path d="M9.5 32v3.2M30.5 32v3.2" stroke="url(#${brass})" stroke-width="2.4" stroke-linecap="round"/>`,
  bin: (brass, wood) =>
    `<path d="M10 13h20l-2.4 21.2a2 2 0 0 1-2 1.8H14.4a2 2 0 0 1-2-1.8Z" fill="url(#${wood})" stroke="#3e2c1d" stroke-width="1.1"/>` +
    `<path d="M15.2 16.5v16m4.8-16v16m4.8-16v16" stroke="url(#${brass})" stroke-width="1.6" stroke-linecap="round"/>` +
    `<rect x="7.5" y="9" width="25" height="4.2" rx="1.3" fill="url(#${brass})" stroke="#7d5c34" stroke-width=".9"/>` +
    '<path d="M16 9V6.6a1.2 1.2 0 0 1 1.2-1.2h5.6A1.2 1.2 0 0 1 24 6.6V9" fill="none" stroke="#8a683e" stroke-width="1.6"/>' +
    '<path d="M9.5 10.2h21" stroke="#f4e0b0" stroke-width=".6" opacity=".8"/>',
  settings: (brass) =>
    `<path d="M17.6 4h4.8l.9 4.2 2.6 1.1 3.6-2.4 3.4 3.4-2.4 3.6 1.1 2.6 4.2.9v4.8l-4.2.9-1.1 2.6 2.4 3.6-3.4 3.4-3.6-2.4-2.6 1.1-.9 4.2h-4.8l-.9-4.2-2.6-1.1-3.6 2.4-3.4-3.4 2.4-3.6-1.1-2.6L4 22.4v-4.8l4.2-.9 1.1-2.6-2.4-3.6 3.4-3.4 3.6 2.4 2.6-1.1Z" fill="url(#${brass})" stroke="#7d5c34" stroke-width="1.1" stroke-linejoin="round"/>` +
    '<circle cx="20" cy="20" r="7.2" fill="#3a2b1e" stroke="#8a683e" stroke-width="1"/>' +
    '<circle cx="20" cy="20" r="3.4" fill="#f4e0b0" stroke="#7d5c34" stroke-width=".7"/>' +
    '<path d="M18.4 20h3.2M20 18.4v3.2" stroke="#7d5c34" stroke-width=".8" stroke-linecap="round"/>',
};

export function navigationIcon(name) {
  sequence += 1;
  const brass = `navigation-${sequence}`;
  const wood = `${brass}-wood`;
  const draw = Object.prototype.hasOwnProperty.call(navigationDrawings, name)
    ? navigationDrawings[name]
    : navigationDrawings.categories;
  const defs =
    linear(brass, DIAGONAL, [[0, '#f0dfb5'], [0.45, '#c7a367'], [1, '#93703e']]) +
    linear(wood, DIAGONAL, [[0, '#805e3d'], [1, '#493426']]);
  return `<svg class="antique-navigation" viewBox="0 0 40 40" aria-hidden="true" focusable="false" xmlns="http://www.w3.org/2000/svg"><defs>${defs}</defs>${draw(brass, wood)}</svg>`;
}

// ---------------------------------------------------------------------------------------------
// Type pictures, 80 × 88

const rivet = (x, y) => `<circle cx="${x}" cy="${y}" r="1.5" fill="#ead6a1" stroke="#715338" stroke-width=".6"/>`;

// The riveted metal plate, 62 × 66 with a gold edge and an inner line 6 units in.
const panel = (u, x, y) =>
  `<rect x="${x}" y="${y}" width="62" height="66" rx="5" fill="${u.metal}" stroke="${u.gold}" stroke-width="2"/>` +
  `<rect x="${x + 6}" y="${y + 6}" width="50" height="54" rx="2" fill="none" stroke="#6d5a3a" stroke-width=".8"/>` +
  rivet(x + 3.4, y + 3.4) + rivet(x + 58.6, y + 3.4) + rivet(x + 3.4, y + 62.6) + rivet(x + 58.6, y + 62.6);

const wifi = (u) =>
  `<path d="M25 20 17 6M55 20l8-14" stroke="${u.gold}" stroke-width="2" stroke-linecap="round"/>` +
  '<circle cx="17" cy="6" r="2" fill="#ead6a1"/><circle cx="63" cy="6" r="2" fill="#ead6a1"/>' +
  `<rect x="8" y="20" width="64" height="52" rx="6" fill="${u.wood}" stroke="#2f2218" stroke-width="1.4"/>` +
  `<rect x="14" y="26" width="36" height="40" rx="3" fill="${u.metal}" stroke="${u.gold}" stroke-width="1.6"/>` +
  `<path d="M21 42a11 11 0 0 1 22 0M25 45a7 7 0 0 1 14 0" fill="none" stroke="${u.gold}" stroke-width="2.2" stroke-linecap="round"/>` +
  '<path d="M17 39a15 15 0 0 1 30 0" fill="none" stroke="#d9c08a" stroke-width="2.2" stroke-linecap="round"/>' +
  '<circle cx="32" cy="50" r="2.6" fill="#ead6a1"/>' +
  '<path d="M18 58h28M18 62h28" stroke="#6f6655" stroke-width="1.2" stroke-linecap="round"/>' +
  `<circle cx="61" cy="36" r="5" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/><circle cx="61" cy="54" r="5" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/>` +
  '<path d="M61 32.5v3M61 50.5v3" stroke="#5b4329" stroke-width="1.1" stroke-linecap="round"/>' +
  `<path d="M15 72v8M65 72v8" stroke="${u.wood}" stroke-width="4" stroke-linecap="round"/>`;

const typeDrawings = {
  login: (u) =>
    '<g transform="rotate(35 40 44)">' +
    `<circle cx="40" cy="22" r="14" fill="none" stroke="${u.gold}" stroke-width="7"/>` +
    '<circle cx="40" cy="22" r="14" fill="none" stroke="#5b4228" stroke-width=".8" stroke-dasharray="0"/>' +
    `<rect x="36.5" y="35" width="7" height="43" rx="2" fill="${u.gold}" stroke="#5b4228" stroke-width=".8"/>` +
    `<path d="M43.5 58h8v5h-4v4h5v5h-9Z" fill="${u.gold}" stroke="#5b4228" stroke-width=".8" stroke-linejoin="round"/>` +
    '<path d="M30.5 14a12 12 0 0 1 10-5.5M38.3 40v30" fill="none" stroke="#fbefc9" stroke-width="1.3" stroke-linecap="round" opacity=".85"/>' +
    '</g>',
  serial: (u) =>
    `<rect x="12" y="14" width="56" height="56" fill="${u.paper}" stroke="#8a7550" stroke-width="1"/>` +
    `<path d="M8 14a5 5 0 0 1 5-5h54a5 5 0 0 1 0 10H13a5 5 0 0 1-5-5ZM8 70a5 5 0 0 1 5-5h54a5 5 0 0 1 0 10H13a5 5 0 0 1-5-5Z" fill="${u.paper}" stroke="#8a7550" stroke-width="1"/>` +
    '<rect x="17" y="23" width="46" height="38" fill="none" stroke="#a58d5e" stroke-width=".9"/>' +
    '<path d="M24 31h32M24 37h26M24 43h29M24 49h16" stroke="#8d7a58" stroke-width="1.4" stroke-linecap="round"/>' +
    `<path d="M50 56l-4 20 5-4 4 5 1-21" fill="${u.wax}" stroke="#4f2e24" stroke-width=".7"/>` +
    `<circle cx="54" cy="56" r="8" fill="${u.wax}" stroke="#4f2e24" stroke-width="1"/>` +
    '<path d="m54 51.5 1.3 2.8 3 .4-2.2 2.1.5 3-2.6-1.4-2.6 1.4.5-3-2.2-2.1 3-.4Z" fill="#d9a184"/>',
  server: (u) =>
    panel(u, 9, 8) +
    [0, 1, 2]
      .map((row) => {
        const y = 18 + row * 17;
        return (
          `<rect x="19" y="${y}" width="42" height="13" rx="1.5" fill="#26251f" stroke="${u.gold}" stroke-width="1"/>` +
          `<circle cx="25" cy="${y + 6.5}" r="2.6" fill="${row === 1 ? '#d8b36a' : '#a4ab83'}" stroke="#3b3322" stroke-width=".6"/>` +
          `<path d="M32 ${y + 4.5}h24M32 ${y + 8.5}h24" stroke="#5d5a4c" stroke-width="1.6" stroke-dasharray="2.4 1.6"/>`
        );
      })
      .join('') +
    `<path d="M18 74v8M62 74v8" stroke="${u.gold}" stroke-width="4" stroke-linecap="round"/>`,
  cloudflare: (u) =>
    `<g stroke="${u.gold}" stroke-width="2.4" stroke-linecap="round"><path d="M46 8v7M62 16l-5 5M70 32h-7M30 16l5 5"/></g>` +
    `<circle cx="46" cy="32" r="12" fill="${u.gold}" stroke="#6b4e2e" stroke-width="1"/>` +
    `<path d="M18 66a12 12 0 0 1 1-24 17 17 0 0 1 32-5 12 12 0 0 1 13 12 9 9 0 0 1-1 17Z" fill="${u.metal}" stroke="${u.gold}" stroke-width="2" stroke-linejoin="round"/>` +
    '<path d="M22 47a10 10 0 0 1 8-5" fill="none" stroke="#7b776a" stroke-width="1.3" stroke-linecap="round"/>',
  api: (u) =>
    `<rect x="44" y="44" width="28" height="30" rx="3" fill="${u.metal}" stroke="${u.gold}" stroke-width="1.8"/>` +
    '<rect x="50" y="51" width="16" height="16" rx="2" fill="#1a1a16" stroke="#6d5a3a" stroke-width=".8"/>' +
    '<path d="M55 56v6m6-6v6" stroke="#0d0d0b" stroke-width="2.2" stroke-linecap="round"/>' +
    rivet(47.5, 47.5) + rivet(68.5, 47.5) + rivet(47.5, 70.5) + rivet(68.5, 70.5) +
    `<path d="M58 44c0-14-10-18-22-18" fill="none" stroke="${u.gold}" stroke-width="6" stroke-linecap="round"/>` +
    '<path d="M57 40c-1-9-8-12-20-12.6" fill="none" stroke="#f6e7bd" stroke-width="1" stroke-linecap="round" opacity=".7"/>' +
    `<rect x="12" y="16" width="24" height="20" rx="4" fill="${u.metal}" stroke="${u.gold}" stroke-width="1.8"/>` +
    `<path d="M12 21H5m7 10H5" stroke="${u.gold}" stroke-width="3.2" stroke-linecap="round"/>`,
  database: (u) =>
    `<path d="M14 18v50c0 5.5 11.6 10 26 10s26-4.5 26-10V18" fill="${u.metal}" stroke="#1b1b17" stroke-width="1"/>` +
    `<ellipse cx="40" cy="18" rx="26" ry="9" fill="${u.gold}" stroke="#6b4e2e" stroke-width="1"/>` +
    '<ellipse cx="40" cy="18" rx="18" ry="5" fill="none" stroke="#f7e9c0" stroke-width=".9" opacity=".7"/>' +
    `<path d="M14 34c0 5.5 11.6 10 26 10s26-4.5 26-10M14 50c0 5.5 11.6 10 26 10s26-4.5 26-10M14 66c0 5.5 11.6 10 26 10s26-4.5 26-10" fill="none" stroke="${u.gold}" stroke-width="2.6"/>` +
    '<path d="M20 40v4M20 56v4M26 42v3" stroke="#d8d1b8" stroke-width="1.3" stroke-linecap="round" opacity=".6"/>',
  wifi,
  router: wifi,
  email: (u) =>
    `<rect x="8" y="20" width="64" height="46" rx="3" fill="${u.paper}" stroke="#8a7550" stroke-width="1.1"/>` +
    '<path d="m8 64 24-20m40 20L48 44" fill="none" stroke="#a58d5e" stroke-width="1"/>' +
    `<path d="M8.5 21 40 47l31.5-26" fill="${u.paper}" stroke="#8a7550" stroke-width="1.1" stroke-linejoin="round"/>` +
    `<circle cx="40" cy="46" r="8.5" fill="${u.wax}" stroke="#4f2e24" stroke-width="1"/>` +
    '<path d="M36.5 42.5l7 7m0-7-7 7" stroke="#e2ab8d" stroke-width="1.6" stroke-linecap="round"/>',
  internet: (u) =>
    `<path d="M18 38a22 22 0 0 0 44 0" fill="none" stroke="${u.gold}" stroke-width="2.4" stroke-linecap="round"/>` +
    `<circle cx="40" cy="36" r="19" fill="${u.glass}" stroke="${u.gold}" stroke-width="1.6"/>` +
    '<g fill="none" stroke="#c8d0b4" stroke-width=".9" opacity=".8"><ellipse cx="40" cy="36" rx="8" ry="19"/><path d="M40 17v38M22 30h36M22 42h36M21 36h38"/></g>' +
    '<path d="M28 24a14 14 0 0 1 8-4" fill="none" stroke="#eef3df" stroke-width="1.6" stroke-linecap="round" opacity=".6"/>' +
    `<path d="M12 24c10-12 46-12 56 4" fill="none" stroke="${u.gold}" stroke-width="1.2" stroke-dasharray="3 2" opacity=".9"/>` +
    `<path d="M40 60v10" stroke="${u.gold}" stroke-width="4"/>` +
    `<path d="M26 80h28l-5-10H31Z" fill="${u.gold}" stroke="#6b4e2e" stroke-width="1" stroke-linejoin="round"/>`,
  streaming: (u) =>
    `<path d="M30 6l10 12 10-12" fill="none" stroke="${u.gold}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>` +
    `<rect x="6" y="18" width="68" height="52" rx="7" fill="${u.wood}" stroke="#2f2218" stroke-width="1.4"/>` +
    `<rect x="12" y="24" width="44" height="40" rx="6" fill="${u.glass}" stroke="${u.gold}" stroke-width="1.6"/>` +
    '<path d="m29 35 12 9-12 9Z" fill="#ead6a1" stroke="#6b4e2e" stroke-width=".8" stroke-linejoin="round"/>' +
    '<path d="M16 30a10 10 0 0 1 7-3" fill="none" stroke="#e3ead3" stroke-width="1.3" stroke-linecap="round" opacity=".6"/>' +
    `<circle cx="65" cy="34" r="4.5" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/><circle cx="65" cy="50" r="4.5" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/>` +
    `<path d="M16 70l-4 12M64 70l4 12" stroke="${u.wood}" stroke-width="4" stroke-linecap="round"/>`,
  note: (u) =>
    `<path d="M22 8h36v30H22Z" fill="${u.paper}" stroke="#8a7550" stroke-width="1"/>` +
    '<path d="M28 16h24M28 22h20M28 28h22" stroke="#8d7a58" stroke-width="1.3" stroke-linecap="round"/>' +
    `<rect x="12" y="34" width="56" height="8" rx="3" fill="${u.gold}" stroke="#6b4e2e" stroke-width="1"/>` +
    `<path d="M8 42h64l4 30a4 4 0 0 1-4 4H8a4 4 0 0 1-4-4Z" fill="${u.metal}" stroke="#171713" stroke-width="1.2" stroke-linejoin="round"/>` +
    '<g stroke="#d9c08a" stroke-width="3" stroke-linecap="round" stroke-dasharray=".1 6.2"><path d="M14 52h52M17 60h46M20 68h40"/></g>' +
    `<circle cx="8" cy="38" r="4" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/><circle cx="72" cy="38" r="4" fill="${u.gold}" stroke="#5b4329" stroke-width="1"/>`,
  custom: (u) =>
    `<rect x="8" y="14" width="64" height="8" rx="2" fill="${u.wood}" stroke="#2f2218" stroke-width="1.2"/>` +
    `<rect x="12" y="22" width="56" height="50" rx="2" fill="${u.wood}" stroke="#2f2218" stroke-width="1.2"/>` +
    '<path d="M16 40h48M16 56h48" stroke="#2f2218" stroke-width=".8" opacity=".5"/>' +
    `<rect x="24" y="35" width="32" height="18" rx="2" fill="${u.gold}" stroke="#5b4329" stroke-width="1.1"/>` +
    `<rect x="28" y="39" width="24" height="10" fill="${u.paper}" stroke="#8a7550" stroke-width=".7"/>` +
    '<path d="M32 44h16" stroke="#8d7a58" stroke-width="1.2" stroke-linecap="round"/>' +
    rivet(26.5, 37.5) + rivet(53.5, 37.5) +
    `<path d="M18 72v9M62 72v9" stroke="${u.wood}" stroke-width="5" stroke-linecap="round"/>`,
};

const typeGradients = (id) =>
  linear(`${id}-gold`, DIAGONAL, [[0, '#ead7a1'], [0.45, '#c1a16a'], [1, '#795735']]) +
  linear(`${id}-metal`, DIAGONAL, [[0, '#515047'], [0.55, '#302f29'], [1, '#1c1d19']]) +
  linear(`${id}-paper`, [0.7, 1], [[0, '#f5e8c6'], [1, '#c9b58b']]) +
  linear(`${id}-wood`, [1, 0.5], [[0, '#73513a'], [0.5, '#403023'], [1, '#89623e']]) +
  linear(`${id}-wax`, DIAGONAL, [[0, '#a4664a'], [1, '#673e31']]) +
  linear(`${id}-glass`, DIAGONAL, [[0, '#8b987b'], [0.5, '#4c5b46'], [1, '#29362d']]);

export function typeIcon(name = 'login', className = '') {
  const classes = `antique-icon ${cleanClass(className)}`.trim();
  if (name === 'vault') return `<img class="${classes}" src="./favicon.svg" alt="" aria-hidden="true">`;
  sequence += 1;
  const id = `antique-${sequence}`;
  const u = Object.fromEntries(['gold', 'metal', 'paper', 'wood', 'wax', 'glass'].map((k) => [k, `url(#${id}-${k})`]));
  const draw = Object.prototype.hasOwnProperty.call(typeDrawings, name) ? typeDrawings[name] : typeDrawings.login;
  return `<svg class="${classes}" viewBox="0 0 80 88" xmlns="http://www.w3.org/2000/svg" aria-hidden="true" focusable="false"><defs>${typeGradients(id)}</defs>${draw(u)}</svg>`;
}

// A type picture for the workspace, which draws one in every row of its lists: an element that shows
// `typeIcon`'s own drawing as its background (an `i`, which no rule for the labels' spans meets).
// Drawn in the page, every picture brings its 33 elements (the drawing and its six gradients) into the
// page's style and layout, which a dialog opened or closed goes through again in full; as an `img`,
// every picture reads its drawing again. A background is one element, and every picture of a type
// shows the one image its rule holds.
const pictureKey = (name) => (Object.prototype.hasOwnProperty.call(typeDrawings, name) ? name : 'login');

export function typePicture(name = 'login', className = '') {
  if (name === 'vault') return typeIcon(name, className);
  const classes = `antique-icon type-picture-${pictureKey(name)} ${cleanClass(className)}`.trim();
  return `<i class="${classes}" aria-hidden="true"></i>`;
}

// The rules behind the pictures, one for each drawing; the holder's pictures are drawn out of sight
// for as long as the page lives, so that every image is read before the first list needs it.
export function typePictureRules() {
  const rules = Object.keys(typeDrawings).map((key) => {
    const source = `data:image/svg+xml,${encodeURIComponent(typeIcon(key))}`;
    return `.type-picture-${key} { background: url("${source}") 0 0 / 100% 100% no-repeat; }`;
  });
  rules.push('.type-picture-holder { position: fixed; top: 0; left: 0; width: 1px; height: 1px; overflow: hidden; opacity: 0; pointer-events: none; }');
  rules.push('.type-picture-holder > i { display: block; width: 1px; height: 1px; }');
  return rules.join('\n');
}

let installed = false;
export function installTypePictures(doc) {
  if (installed || typeof CSSStyleSheet !== 'function' || !doc?.adoptedStyleSheets) return;
  installed = true;
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(typePictureRules());
  doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, sheet];
  const holder = doc.createElement('div');
  holder.className = 'type-picture-holder';
  holder.setAttribute('aria-hidden', 'true');
  holder.innerHTML = Object.keys(typeDrawings).map((key) => `<i class="type-picture-${key}"></i>`).join('');
  doc.body.append(holder);
}
