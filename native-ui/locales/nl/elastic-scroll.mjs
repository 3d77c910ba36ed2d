// A rubber band at the ends of the wide layout's scrolling columns, for wheels on engines that draw
// none themselves. It never cancels or replaces a scroll: it only draws on top of one, and it steps
// aside for good once the engine is seen stretching the content itself.
export const LIMIT = 64;
export const GAIN = 0.55;
export const RELEASE_MS = 140;
export const CONFIRM_MS = 40;
export const SETTLE_MS = 560;
const LINE_PX = 16;
const PANES = '.item-list-pane,.detail-stage>.detail-pane,.settings-panel';
const REDUCED = '(prefers-reduced-motion: reduce)';

// The offset is written with one decimal, so the furthest pull is kept a tenth below the limit: in
// floating point the curve reaches the limit itself after enough wheel movement.
const SHOWN_STEP = 0.1;

export const engine = { nativeSeen: false };

export function resist(raw, limit = LIMIT) {
  return Math.min(limit * (1 - Math.exp(-Math.max(0, raw) / limit)), limit - SHOWN_STEP);
}

// The raw pull at which the shown offset stops growing; pulling further is not stored, so taking the
// pull back always starts from where the content is drawn.
const RAW_CEILING = -LIMIT * Math.log(SHOWN_STEP / LIMIT);

export function edgeFor(column, dy) {
  const max = column.scrollHeight - column.clientHeight;
  if (max <= 1) return 0;
  const top = column.scrollTop;
  if (top < -0.5 || top > max + 0.5) return 0;
  if (dy < 0 && top <= 0.5) return -1;
  if (dy > 0 && top >= max - 0.5) return 1;
  return 0;
}

const wheelPixels = (event, column) => {
  if (event.deltaMode === 1) return event.deltaY * LINE_PX;
  if (event.deltaMode === 2) return event.deltaY * column.clientHeight;
  return event.deltaY;
};

export class ElasticScroll {
  constructor(scroller, { reducedMotion, after = (run, ms) => setTimeout(run, ms), cancel = (timer) => clearTimeout(timer) } = {}) {
    this.scroller = scroller;
    this.reducedMotion = reducedMotion ?? (() => window.matchMedia(REDUCED).matches);
    this.after = after;
    this.cancel = cancel;
    this.release = null;
    this.confirm = null;
    this.settle = null;
    this.clear();
  }

  clear() {
    this.edge = 0;
    this.raw = 0;
    this.shown = 0;
    this.rest = 0;
    this.confirmed = false;
  }

  reset() {
    for (const name of ['release', 'confirm', 'settle']) {
      if (this[name] !== null) this.cancel(this[name]);
      this[name] = null;
    }
    this.clear();
    this.scroller.classList.remove('elastic-active', 'elastic-release');
    this.scroller.style.removeProperty('--elastic');
  }

  probe() {
    const children = this.scroller.children;
    if (!children.length) return 0;
    if (this.edge < 0) return children[0].getBoundingClientRect().top;
    return children[children.length - 1].getBoundingClientRect().bottom;
  }

  engineMovedIt() {
    return Math.abs(this.probe() - this.rest - this.shown) > 1;
  }

  paint() {
    this.shown = -this.edge * resist(this.raw);
    this.scroller.classList.add('elastic-active');
    this.scroller.classList.remove('elastic-release');
    this.scroller.style.setProperty('--elastic', `${this.shown.toFixed(1)}px`);
  }

  letGo() {
    this.release = null;
    if (!this.confirmed) {
      this.reset();
      return;
    }
    this.scroller.classList.add('elastic-release');
    this.scroller.style.setProperty('--elastic', '0px');
    this.shown = 0;
    this.settle = this.after(() => this.reset(), SETTLE_MS);
  }

  handle(event) {
    if (engine.nativeSeen || event.ctrlKey || event.defaultPrevented || this.reducedMotion() || this.settle !== null) return;
    const dy = wheelPixels(event, this.scroller);
    if (!dy) return;
    if (this.edge === 0) {
      const edge = edgeFor(this.scroller, dy);
      if (edge === 0) return;
      this.edge = edge;
      this.raw = 0;
      this.shown = 0;
      this.confirmed = false;
      this.rest = this.probe();
    } else if (this.confirmed && this.engineMovedIt()) {
      engine.nativeSeen = true;
      this.reset();
      return;
    }
    const against = Math.sign(dy) === this.edge;
    this.raw = Math.min(RAW_CEILING, this.raw + (against ? 1 : -1.5) * Math.abs(dy) * GAIN);
    if (this.raw <= 0) {
      this.letGo();
      return;
    }
    if (this.release !== null) this.cancel(this.release);
    this.release = this.after(() => this.letGo(), RELEASE_MS);
    if (this.confirmed) {
      this.paint();
    } else if (this.confirm === null) {
      this.confirm = this.after(() => {
        this.confirm = null;
        if (this.edge === 0) return;
        if (this.engineMovedIt()) {
          engine.nativeSeen = true;
          this.reset();
        } else {
          this.confirmed = true;
          this.paint();
        }
      }, CONFIRM_MS);
    }
  }
}

export function installElasticScroll(document, { wide, reducedMotion } = {}) {
  const isWide = wide ?? (() => window.matchMedia('(min-width:701px)').matches);
  const controllers = new WeakMap();
  document.addEventListener(
    'wheel',
    (event) => {
      if (!isWide()) return;
      const column = event.target instanceof Element ? event.target.closest(PANES) : null;
      if (!column || column.closest('.navigation-snapshot')) return;
      if (!controllers.has(column)) controllers.set(column, new ElasticScroll(column, { reducedMotion }));
      controllers.get(column).handle(event);
    },
    { passive: true },
  );
}
