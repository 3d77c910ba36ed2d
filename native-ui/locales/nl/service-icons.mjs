// Website logos for the badges. The page works out each item's public web host and asks the native
// side for that host's icon; it never fetches anything itself. The loader keeps the answers for the
// open vault only, asks each host once, keeps three requests in flight, lets badges that come into view
// overtake the background warming, and drops whatever a lock or another vault overtook.
import { SERVICE_BRANDS } from './service-brands.mjs';

export const LIMIT = 256;
export const PREFETCH_LIMIT = 96;
export const IN_FLIGHT = 3;
export const ICON_CHARS = 450000;
const VIEW_MARGIN = '80px';

const RESERVED_LABELS = new Set([
  'localhost', 'local', 'localdomain', 'internal', 'lan', 'home', 'arpa', 'onion', 'test', 'invalid', 'example',
]);
const LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;
const ICON = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

// An answer the page may put into an image: a PNG data address of bounded size, nothing else.
export const validIcon = (value) => typeof value === 'string' && value.length <= ICON_CHARS && ICON.test(value);

// The public web host of an address, or null. Numeric addresses, user names and passwords, other
// schemes and names that only a local network knows have none.
export function publicServiceHost(value) {
  const text = (value === undefined || value === null ? '' : String(value)).trim();
  let url;
  try {
    url = new URL(text.includes('://') ? text : `https://${text}`);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) return null;
  let host = url.hostname.toLowerCase();
  if (host.endsWith('.')) host = host.slice(0, -1);
  if (host.startsWith('www.')) host = host.slice(4);
  if (host.length > 253 || !host.includes('.') || /^[0-9.]+$/.test(host)) return null;
  const labels = host.split('.');
  if (RESERVED_LABELS.has(labels[labels.length - 1])) return null;
  return labels.every((label) => LABEL.test(label)) ? host : null;
}

const brandHost = (label) => {
  if (typeof label !== 'string') return null;
  const key = label.replace(/[^A-Za-z0-9]/g, '').toLowerCase();
  return Object.hasOwn(SERVICE_BRANDS, key) ? SERVICE_BRANDS[key] : null;
};

// The host of an item: its address when it has one (also when that gives none), else a known brand
// by its service field or its title. Notes never have one without an address.
export function serviceHost(item) {
  const address = typeof item?.url === 'string' ? item.url.trim() : '';
  if (address) return publicServiceHost(address);
  if (item?.type === 'note') return null;
  if (item?.type === 'cloudflare') return SERVICE_BRANDS.cloudflare;
  const fields = item?.fields && typeof item.fields === 'object' ? item.fields : {};
  return brandHost(fields.service) ?? brandHost(item?.title) ?? null;
}

// A host as the loader keys it: already in the form that `publicServiceHost` gives.
const normalHost = (host) => typeof host === 'string' && publicServiceHost(host) === host;

// Puts a loaded logo into its badge once the picture has decoded, unless the badge left the page or
// the request was overtaken meanwhile.
export function applyImage(element, icon, isCurrent) {
  const image = element.ownerDocument.createElement('img');
  image.alt = '';
  image.draggable = false;
  image.className = 'service-logo service-logo-arriving';
  image.addEventListener('animationend', () => image.classList.remove('service-logo-arriving'), { once: true });
  image.addEventListener(
    'load',
    () => {
      if (!element.isConnected || !isCurrent() || element.hasAttribute('data-icon-ready')) return;
      element.replaceChildren(image);
      element.setAttribute('data-icon-ready', 'true');
    },
    { once: true },
  );
  image.src = icon;
}

// session: () => the open vault's session object or null; load(host, session) → the reply of
// `get_service_icon`; apply(element, icon, isCurrent) puts a logo in. `Observer` stands for the web
// view's IntersectionObserver (absent: every waiting badge with a layout box is asked at once).
export class ServiceIconLoader {
  constructor({ session, load, apply = applyImage, Observer = globalThis.IntersectionObserver }) {
    this.session = session;
    this.load = load;
    this.apply = apply;
    this.Observer = Observer;
    this.generation = 0;
    this.cache = new Map();
    this.resolved = new Map();
    this.queue = [];
    this.active = 0;
    this.observer = null;
    this.lastSession = null;
  }

  // The session the maps belong to, after emptying them when the open vault is another one.
  follow() {
    const current = this.session();
    if (current !== this.lastSession) {
      this.reset();
      this.lastSession = current;
    }
    return current;
  }

  ownVault() {
    const current = this.follow();
    return current && !current.demo ? current : null;
  }

  reset() {
    this.generation += 1;
    this.cache.clear();
    this.resolved.clear();
    this.observer?.disconnect();
    this.observer = null;
    this.lastSession = null;
    const waiting = this.queue;
    this.queue = [];
    for (const request of waiting) request.settle(null);
  }

  // The remembered logo of `host`, for drawing it straight into the markup.
  icon(host) {
    if (!this.ownVault()) return null;
    return this.resolved.get(host) ?? null;
  }

  remember(host, icon) {
    this.resolved.delete(host);
    this.resolved.set(host, icon);
    while (this.resolved.size > LIMIT) this.resolved.delete(this.resolved.keys().next().value);
  }

  // A promise of the host's logo or null; each host is asked once per vault and generation.
  lookup(host) {
    const session = this.ownVault();
    if (!session || !normalHost(host)) return Promise.resolve(null);
    if (this.resolved.has(host)) return Promise.resolve(this.resolved.get(host));
    const known = this.cache.get(host);
    if (known) return known;
    const generation = this.generation;
    const answer = new Promise((resolve) => {
      this.queue.push({
        host,
        session,
        generation,
        settle: (icon) => {
          const current = this.generation === generation && this.session() === session;
          if (current && validIcon(icon)) this.remember(host, icon);
          resolve(current ? icon : null);
        },
      });
    });
    this.cache.set(host, answer);
    while (this.cache.size > LIMIT) this.cache.delete(this.cache.keys().next().value);
    this.drain();
    return answer;
  }

  // Moves the waiting request for `host` to the front of the queue.
  prioritize(host) {
    this.follow();
    const index = this.queue.findIndex((request) => request.host === host);
    if (index > 0) this.queue.unshift(...this.queue.splice(index, 1));
  }

  drain() {
    this.follow();
    while (this.active < IN_FLIGHT && this.queue.length) {
      const request = this.queue.shift();
      if (request.generation !== this.generation || request.session !== this.session()) {
        request.settle(null);
        continue;
      }
      this.active += 1;
      queueMicrotask(async () => {
        let icon = null;
        try {
          const reply = await this.load(request.host, request.session);
          if (validIcon(reply?.image)) icon = reply.image;
        } catch {
          // A refused or failed request is no icon; the badge keeps its type picture.
        }
        this.active -= 1;
        request.settle(icon);
        this.drain();
      });
    }
  }

  // Loads the logo of one waiting badge and puts it in, if the badge and the vault are still there.
  async request(element) {
    const session = this.ownVault();
    if (!session || !element.isConnected || element.hasAttribute('data-icon-ready')) return;
    const host = element.getAttribute('data-service-host');
    if (!normalHost(host)) return;
    const generation = this.generation;
    const answer = this.lookup(host);
    this.prioritize(host);
    const icon = await answer;
    const isCurrent = () => this.generation === generation && this.session() === session;
    if (!validIcon(icon) || !isCurrent() || !element.isConnected || element.hasAttribute('data-icon-ready')) return;
    this.apply(element, icon, isCurrent);
  }

  // Asks for the logos of the badges under `root` that wait for one, as they come near the visible area.
  hydrate(root) {
    this.observer?.disconnect();
    this.observer = null;
    if (!this.ownVault() || !root) return;
    const waiting = [...root.querySelectorAll('[data-service-host]:not([data-icon-ready])')];
    if (typeof this.Observer !== 'function') {
      for (const element of waiting) if (element.getClientRects().length) this.request(element);
      return;
    }
    if (!waiting.length) return;
    const observer = new this.Observer(
      (records) => {
        for (const record of records) {
          if (!record.isIntersecting) continue;
          observer.unobserve(record.target);
          this.request(record.target);
        }
      },
      { rootMargin: VIEW_MARGIN },
    );
    for (const element of waiting) observer.observe(element);
    this.observer = observer;
  }

  // Starts lookups for up to `limit` hosts of `hosts` not known yet, each once, without waiting;
  // answers how many were started.
  prefetch(hosts, limit = PREFETCH_LIMIT) {
    if (!this.ownVault()) return 0;
    const seen = new Set();
    let started = 0;
    for (const host of hosts) {
      if (started >= limit) break;
      if (!host || seen.has(host)) continue;
      seen.add(host);
      if (!normalHost(host) || this.resolved.has(host) || this.cache.has(host)) continue;
      this.lookup(host);
      started += 1;
    }
    return started;
  }
}
