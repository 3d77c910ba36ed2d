// Where the sync status shows: the settings row, the top bar's dot, and the folder screen's summary
// and error line when that screen is open. Each text and attribute is written only when it differs,
// so a poll that finds nothing new leaves the page untouched.
const setText = (element, text) => {
  if (element.textContent !== text) element.textContent = text;
};
const setKind = (element, kind) => {
  if (element.dataset.status !== kind) element.dataset.status = kind;
};

export function patchSyncStatus(document, { kind, label, detail }) {
  for (const element of document.querySelectorAll('.sync-status')) {
    setText(element, label);
    setKind(element, kind);
  }
  for (const dot of document.querySelectorAll('.sync-dot')) setKind(dot, kind);
  const summary = document.querySelector('.sync-summary');
  if (summary) setText(summary, label);
  const error = document.querySelector('#sync-error');
  if (error) setText(error, kind === 'offline' || kind === 'conflict' ? detail ?? '' : '');
}

// The markup last written into each node. A poll that brings the same conflict again leaves the choice
// buttons as they are, and with them the focus, the scroll position and their handlers.
const written = new WeakMap();

export function replaceChangedMarkup(node, markup) {
  if (written.get(node) === markup) return false;
  node.innerHTML = markup;
  written.set(node, markup);
  return true;
}
