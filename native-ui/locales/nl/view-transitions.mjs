// Page slides and the unlock curtain. A slide moves a still copy of the old page against the new one;
// the copy is cleaned first, so that no secret, typed value or id of the live page lives in it.
const REDUCED = '(prefers-reduced-motion: reduce)';
const SLIDE_MS = 560;
const SLIDE_EASING = 'cubic-bezier(.4,0,.2,1)';
const CURTAIN_MS = 680;
const CURTAIN_EASING = 'cubic-bezier(.45,0,.2,1)';
const SHADOW = '-16px 0 32px #26190f24';
const MASK = '•••• •••• •••• ••••';
const REFERRING = ['fill', 'stroke', 'filter', 'mask', 'clip-path', 'style', 'href', 'xlink:href'];

let copies = 0;

const canAnimate = (element) => typeof element?.animate === 'function';
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// Inline icons find their gradients by id; a copy gets ids of its own, or its icons lose their fills
// and its ids collide with the live page's.
export function isolateSvgIds(element) {
  copies += 1;
  const prefix = `snapshot-${copies}-`;
  const svgs = element.matches?.('svg') ? [element, ...element.querySelectorAll('svg')] : [...element.querySelectorAll('svg')];
  for (const svg of svgs) {
    const named = [...svg.querySelectorAll('[id]')];
    if (svg.id) named.push(svg);
    if (!named.length) continue;
    const ids = new Set(named.map((node) => node.id));
    const urls = /url\(\s*(['"]?)#([^'")\s]+)\1\s*\)/g;
    for (const node of [svg, ...svg.querySelectorAll('*')]) {
      for (const name of REFERRING) {
        const value = node.getAttribute(name);
        if (!value || !value.includes('#')) continue;
        let next = value.replace(urls, (whole, quote, id) => (ids.has(id) ? `url(${quote}#${prefix}${id}${quote})` : whole));
        if (next.startsWith('#') && ids.has(next.slice(1))) next = `#${prefix}${next.slice(1)}`;
        if (next !== value) node.setAttribute(name, next);
      }
    }
    for (const node of named) node.id = prefix + node.id;
  }
}

// What each narrow page does not show of the archive panel; the wide layout keeps both columns.
const HIDDEN_IN_COPY = {
  desktop: ['.category-panel'],
  categories: ['.vault-columns'],
  list: ['.category-panel', '.detail-stage'],
};
const HIDDEN_ON_ITEM_PAGE = ['.category-panel', '.vault-toolbar', '.item-list-pane'];

export class ViewTransitions {
  constructor({ document, reducedMotion } = {}) {
    this.document = document;
    this.reducedMotion = reducedMotion ?? (() => window.matchMedia(REDUCED).matches);
    this.navigation = null;
    this.unlock = null;
  }

  capture(source, name = '', { top = 0 } = {}) {
    if (!source || this.reducedMotion()) return null;
    const rect = source.getBoundingClientRect();
    const cut = clamp(top - rect.top, 0, rect.height);
    const layerTop = rect.top + cut;
    const scrolled = source.scrollTop || 0;
    const layer = this.document.createElement('div');
    layer.className = 'workspace navigation-snapshot';
    layer.dataset.mobileView = name;
    layer.inert = true;
    layer.setAttribute('aria-hidden', 'true');
    const copy = source.cloneNode(true);
    if (source.classList.contains('archive-panel')) {
      const hidden = Object.hasOwn(HIDDEN_IN_COPY, name) ? HIDDEN_IN_COPY[name] : HIDDEN_ON_ITEM_PAGE;
      for (const selector of hidden) for (const part of copy.querySelectorAll(selector)) part.remove();
    }
    copy.querySelector('#item-list')?.classList.add('snapshot-item-list');
    isolateSvgIds(copy);
    for (const node of [copy, ...copy.querySelectorAll('[id]')]) {
      if (node.hasAttribute('id') && !node.closest('svg')) node.removeAttribute('id');
    }
    for (const field of copy.querySelectorAll('input, textarea')) {
      field.value = '';
      field.removeAttribute('value');
      if (field.localName === 'textarea') field.textContent = '';
    }
    for (const secret of copy.querySelectorAll('.secret-value')) {
      secret.textContent = MASK;
      secret.classList.remove('revealed');
    }
    for (const logo of copy.querySelectorAll('.service-logo-arriving')) logo.classList.remove('service-logo-arriving');
    Object.assign(layer.style, {
      left: `${rect.left}px`,
      top: `${layerTop}px`,
      width: `${rect.width}px`,
      height: `${Math.max(0, Math.min(rect.height - cut, window.innerHeight - layerTop))}px`,
    });
    if (cut || scrolled) copy.style.marginTop = `${-(cut + scrolled)}px`;
    layer.append(copy);
    return { layer, width: rect.width };
  }

  enter(target, direction = 'forward', copy = null) {
    this.cancelNavigation();
    if (!canAnimate(target) || this.reducedMotion()) {
      copy?.layer.replaceChildren();
      return;
    }
    const { willChange, position, zIndex, boxShadow } = target.style;
    const ticket = { target, styles: { willChange, position, zIndex, boxShadow }, previous: copy, animation: null };
    if (copy) this.document.body.append(copy.layer);
    const timing = { duration: SLIDE_MS, easing: SLIDE_EASING, fill: 'forwards' };
    target.style.willChange = 'transform';
    if (direction === 'back' && copy) {
      copy.layer.style.boxShadow = SHADOW;
      ticket.animation = copy.layer.animate(
        [{ transform: 'translate3d(0,0,0)' }, { transform: `translate3d(${copy.width}px,0,0)` }],
        timing,
      );
    } else {
      const width = target.getBoundingClientRect().width;
      const distance = copy ? width : Math.round(clamp(width * 0.85, 120, 420));
      const offset = direction === 'back' ? -distance : distance;
      if (copy) Object.assign(target.style, { position: 'relative', zIndex: '7', boxShadow: SHADOW });
      ticket.animation = target.animate([{ transform: `translate3d(${offset}px,0,0)` }, { transform: 'translate3d(0,0,0)' }], timing);
    }
    this.navigation = ticket;
    ticket.animation.finished.then(
      () => {
        if (this.navigation === ticket) this.disposeNavigation(ticket);
      },
      () => {},
    );
  }

  cancelNavigation() {
    if (this.navigation) this.disposeNavigation(this.navigation);
  }

  disposeNavigation(ticket) {
    if (this.navigation === ticket) this.navigation = null;
    ticket.animation?.cancel();
    Object.assign(ticket.target.style, ticket.styles);
    if (ticket.previous) {
      ticket.previous.layer.remove();
      ticket.previous.layer.replaceChildren();
    }
  }

  // Lifts the sign-in screen onto a curtain, emptied of every typed value, so that the workspace
  // can be drawn underneath it.
  prepareUnlock(root) {
    this.cancel();
    const screen = root?.firstElementChild;
    if (!screen?.classList.contains('auth-layout') || this.reducedMotion()) return null;
    for (const field of screen.querySelectorAll('input, textarea')) field.value = '';
    const curtain = this.document.createElement('div');
    curtain.className = 'unlock-curtain';
    curtain.inert = true;
    curtain.setAttribute('aria-hidden', 'true');
    curtain.append(screen);
    this.document.body.append(curtain);
    this.unlock = { curtain, animation: null };
    return this.unlock;
  }

  revealUnlock(ticket, { nativeCover = false } = {}) {
    if (!ticket || ticket !== this.unlock) return;
    if (nativeCover || this.reducedMotion() || !canAnimate(ticket.curtain)) {
      this.dismissUnlock(ticket);
      return;
    }
    ticket.animation = ticket.curtain.animate(
      [{ transform: 'translate3d(0,0,0)' }, { transform: 'translate3d(0,-100%,0)' }],
      { duration: CURTAIN_MS, easing: CURTAIN_EASING, fill: 'forwards' },
    );
    ticket.animation.finished.then(
      () => this.dismissUnlock(ticket),
      () => {},
    );
  }

  dismissUnlock(ticket) {
    if (!ticket || ticket !== this.unlock) return;
    this.unlock = null;
    ticket.animation?.cancel();
    ticket.curtain.remove();
  }

  cancel() {
    this.cancelNavigation();
    if (this.unlock) this.dismissUnlock(this.unlock);
  }
}
