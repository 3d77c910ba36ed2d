// Line icons: monochrome strokes on a 24 × 24 grid that take the colour of the text around them.
// They are decorative; the button's label or the text beside them says what they mean.
const paths = {
  back: '<path d="m15 5-7 7 7 7"/>',
  image: '<rect x="3.5" y="4.5" width="17" height="15" rx="2.5"/><circle cx="9" cy="9.5" r="1.7"/><path d="m4 17.5 5-5 3.5 3.5 2.5-2.5 5 4.5"/>',
  phone: '<rect x="6.5" y="2.5" width="11" height="19" rx="2.5"/><path d="M10.5 5.5h3"/><circle cx="12" cy="18" r=".9"/>',
  devices: '<rect x="2.5" y="4.5" width="14" height="10" rx="1.5"/><path d="M9.5 14.5v3m-3 0h6"/><rect x="17.5" y="9.5" width="4.5" height="9" rx="1.2"/><path d="M19.2 16.8h1.1"/>',
  vault: '<rect x="3.5" y="3.5" width="17" height="15" rx="2"/><circle cx="11" cy="11" r="3.5"/><path d="M11 7.5v1.5m0 4v1.5M7.5 11H9m4 0h1.5M17.5 8.5v5M5 21.5h14M6 18.5v3m12-3v3"/>',
  lock: '<rect x="4.5" y="10.5" width="15" height="10.5" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/><circle cx="12" cy="15" r="1.3"/><path d="M12 16.3v1.9"/>',
  star: '<path d="m12 3 2.8 5.7 6.2.9-4.5 4.4 1.1 6.2-5.6-3-5.6 3 1.1-6.2L3 9.6l6.2-.9Z"/>',
  key: '<circle cx="16" cy="8" r="5"/><path d="m12.5 11.5-9 9m3-3 3 3m0-6 3 3"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="m15.5 15.5 5 5"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  arrow: '<path d="M4.5 12h15m-6-6 6 6-6 6"/>',
  chevron: '<path d="m9 5 7 7-7 7"/>',
  shield: '<path d="M12 3 5 5.8v5.4c0 4.6 3 8 7 9.8 4-1.8 7-5.2 7-9.8V5.8Z"/><path d="m8.8 12 2.3 2.3 4.4-4.6"/>',
  copy: '<rect x="8.5" y="8.5" width="12" height="12" rx="2"/><path d="M15.5 8.5v-3a2 2 0 0 0-2-2h-8a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h3"/>',
  eye: '<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12Z"/><circle cx="12" cy="12" r="3"/>',
  edit: '<path d="M4 20h4.2L19.6 8.6a2.1 2.1 0 0 0 0-3L18.4 4.4a2.1 2.1 0 0 0-3 0L4 15.8Z"/><path d="m13.5 6.5 4 4"/>',
  download: '<path d="M12 3.5v11m-4.5-4.5 4.5 4.5 4.5-4.5"/><path d="M4 15.5v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4v4.5H15"/>',
  close: '<path d="m6 6 12 12M18 6 6 18"/>',
  external: '<path d="M18.5 13.5v5a2 2 0 0 1-2 2h-11a2 2 0 0 1-2-2v-11a2 2 0 0 1 2-2h5"/><path d="M14.5 3.5h6v6M20.5 3.5l-9 9"/>',
  trash: '<path d="M4 6.5h16M9.5 6.5V4.2h5v2.3M6 6.5l1 13.2a1.5 1.5 0 0 0 1.5 1.3h7a1.5 1.5 0 0 0 1.5-1.3L18 6.5"/><path d="M10 10.5v6.5m4-6.5v6.5"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 10.8v5.7"/><circle cx="12" cy="7.6" r=".6" fill="currentColor"/>',
  check: '<path d="m4.5 12.5 4.8 4.8L19.5 7"/>',
  archive: '<rect x="3" y="4" width="18" height="4.5" rx="1"/><path d="M4.5 8.5v10a1.5 1.5 0 0 0 1.5 1.5h12a1.5 1.5 0 0 0 1.5-1.5v-10M9.5 12.5h5"/>',
};

const cleanClass = (text) => String(text ?? '').replace(/[^A-Za-z0-9 _-]/g, '');

export function icon(name, className = '') {
  const drawing = Object.prototype.hasOwnProperty.call(paths, name) ? paths[name] : paths.key;
  const classes = `icon ${cleanClass(className)}`.trim();
  return `<svg class="${classes}" width="20" height="20" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.65" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${drawing}</svg>`;
}

export { cleanClass };
