// @ts-check
// Where the service icons meet the application's state: the one loader, the host of an item as the
// open vault allows it, the badge a row or the details draw, the hand-over of waiting badges after a
// drawing, the background warming after the workspace is drawn, and the icon setting's dialog.
import { isNative, invoke } from './native.mjs';
import { errorText } from './markup.mjs';
import { currentLanguage } from './interface-language.mjs';
import { ServiceIconLoader, serviceHost } from './service-icons.mjs';
import { inTitleOrder } from './search-index.mjs';
import { isTrashed } from './trash.mjs';
import { badgeMarkup } from './workspace.mjs';
import { serviceIconsMarkup } from './settings.mjs';
import { state, features, $, toast, allEntries, ownVault, epochGuard } from './page-state.mjs';
import { showModal, closeModal } from './page-session.mjs';
import { registerActions } from './page-actions.mjs';

export const serviceIcons = new ServiceIconLoader({
  session: () => state.session,
  load: (host, session) => invoke('get_service_icon', { sessionId: session.key, host }),
});
features.serviceIcons = serviceIcons;

// The host of each version of an item, worked out once: a save never changes an item in place but
// makes a new object, and reading an address is the costly part of drawing a badge and of the warming.
const hosts = new WeakMap();
function knownHost(item) {
  if (item === null || typeof item !== 'object') return serviceHost(item);
  if (!hosts.has(item)) hosts.set(item, serviceHost(item));
  return hosts.get(item);
}

// Only the native page with the user's own vault shows logos; the demonstration vault sends nothing.
export const iconHost = (item) => (isNative && ownVault() ? knownHost(item) : null);

// A badge as the loader knows it now. `key` tells every state that draws differently apart (no host,
// waiting, or a logo of this loader generation), so a row kept by that key never shows a stale badge.
export function serviceBadge(item, large = false) {
  const host = iconHost(item);
  const image = host ? serviceIcons.icon(host) : null;
  const key = host ? `${host} ${image ? `${serviceIcons.generation}:${image.length}:${image.slice(-16)}` : ''}` : '';
  return { host, key, markup: () => badgeMarkup(item, { large, host, image }) };
}

// After a drawing: the badges in the page that wait for a logo, first as they come into view.
export const hydrateServiceIcons = () => serviceIcons.hydrate($('#app'));

// After the workspace is drawn: the list's hosts in its order, warmed in the background.
export function warmServiceIcons() {
  if (!isNative || !ownVault()) return;
  // The list's own order, sorted once for each saved version of the items.
  const live = inTitleOrder(allEntries(), currentLanguage() === 'nl' ? 'nl' : 'en', (item) => !isTrashed(item));
  serviceIcons.prefetch(live.map(iconHost));
}

/** @type {(options?: { keepPosition?: boolean }) => void} */
let redraw = () => {};

async function toggleServiceIcons(button) {
  button.disabled = true;
  const guard = epochGuard(state.session);
  try {
    const reply = await invoke('set_service_icons', { enabled: !state.icons?.enabled });
    if (guard.moved()) return;
    state.icons = reply;
    serviceIcons.reset();
    closeModal();
    redraw({ keepPosition: true });
    toast(reply.enabled ? 'Diensticonen worden automatisch opgehaald.' : 'Alleen eerder bewaarde diensticonen worden getoond.');
  } catch (error) {
    const shown = $('#icons-error');
    if (guard.current() && shown) shown.textContent = errorText(error);
  } finally {
    if (button.isConnected) button.disabled = false;
  }
}

export async function showServiceIconSettings() {
  if (!ownVault()) return;
  const guard = epochGuard(state.session);
  state.icons = await invoke('service_icon_status', {});
  if (guard.moved()) return;
  showModal(serviceIconsMarkup(Boolean(state.icons?.enabled)));
  const toggle = $('#toggle-service-icons');
  toggle.addEventListener('click', () => toggleServiceIcons(toggle));
}

// `render` draws the workspace again (keepPosition kept), handed in so that no import runs in a circle.
/** @param {{ render: (options?: { keepPosition?: boolean }) => void }} parts */
export function installServiceIcons({ render }) {
  redraw = render;
  registerActions({ 'service-icons-settings': () => showServiceIconSettings() });
}
