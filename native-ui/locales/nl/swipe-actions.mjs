// In the narrow layout a sideways drag on a list row reveals its delete button. The gesture only
// reveals: deleting still takes a tap on that button. A vertical drag never becomes a delete.
export const ACTION_WIDTH = 88;
const DECIDE_PX = 12;
const CLICK_BLOCK_MS = 450;

export function swipeAxis(dx, dy) {
  if (Math.abs(dx) <= DECIDE_PX && Math.abs(dy) <= DECIDE_PX) return null;
  return Math.abs(dx) > 1.25 * Math.abs(dy) ? 'x' : 'y';
}

export function swipeOffset(startOpen, dx) {
  return Math.min(0, Math.max(-ACTION_WIDTH, (startOpen ? -ACTION_WIDTH : 0) + dx));
}

const surfaceOf = (row) => row.querySelector('.item-row');

export class SwipeActions {
  constructor({ root, enabled = () => true }) {
    this.root = root;
    this.enabled = enabled;
    this.active = null;
    this.open = null;
    this.blocked = null;
    this.until = 0;
    root.addEventListener('pointerdown', (event) => this.start(event));
    root.addEventListener('pointermove', (event) => this.move(event), { passive: false });
    root.addEventListener('pointerup', (event) => this.end(event));
    root.addEventListener('pointercancel', () => this.cancel());
    root.addEventListener('click', (event) => this.click(event), true);
    root.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') this.reset();
    });
  }

  setOpen(row, open) {
    if (open && this.open && this.open !== row) this.setOpen(this.open, false);
    row.classList.toggle('is-swiped', open);
    const surface = surfaceOf(row);
    if (surface) surface.style.transform = open ? `translateX(${-ACTION_WIDTH}px)` : '';
    const action = row.querySelector('.swipe-delete');
    if (action) {
      action.disabled = !open;
      action.tabIndex = open ? 0 : -1;
      action.setAttribute('aria-hidden', open ? 'false' : 'true');
    }
    if (open) this.open = row;
    else if (this.open === row) this.open = null;
  }

  start(event) {
    if (!this.enabled() || event.button !== 0 || !event.isPrimary || !(event.target instanceof Element)) return;
    const surface = event.target.closest('.item-row');
    const row = surface?.closest('.swipe-item');
    if (!row || !this.root.contains(row)) return;
    if (this.open && this.open !== row) this.setOpen(this.open, false);
    const startOpen = this.open === row;
    this.active = {
      row,
      surface,
      x: event.clientX,
      y: event.clientY,
      id: event.pointerId,
      axis: null,
      offset: startOpen ? -ACTION_WIDTH : 0,
      startOpen,
      captured: false,
    };
  }

  move(event) {
    const drag = this.active;
    if (!drag || event.pointerId !== drag.id) return;
    if (!this.enabled() || !drag.row.isConnected) {
      this.cancel();
      return;
    }
    const dx = event.clientX - drag.x;
    drag.axis ??= swipeAxis(dx, event.clientY - drag.y);
    if (drag.axis === null) return;
    if (drag.axis === 'y') {
      this.cancel();
      return;
    }
    event.preventDefault();
    drag.row.classList.add('is-dragging');
    if (!drag.captured) {
      drag.surface.setPointerCapture?.(drag.id);
      drag.captured = true;
    }
    drag.offset = swipeOffset(drag.startOpen, dx);
    drag.surface.style.transform = `translateX(${drag.offset}px)`;
  }

  end(event) {
    const drag = this.active;
    if (!drag || event.pointerId !== drag.id) return;
    this.active = null;
    drag.row.classList.remove('is-dragging');
    if (drag.axis === 'x') {
      event.preventDefault();
      this.blocked = drag.surface;
      this.until = performance.now() + CLICK_BLOCK_MS;
      this.setOpen(drag.row, drag.offset <= -ACTION_WIDTH / 2);
    }
    if (drag.captured) drag.surface.releasePointerCapture?.(drag.id);
  }

  // Puts a row that was being dragged back where it started.
  cancel() {
    const drag = this.active;
    if (!drag) return;
    this.active = null;
    drag.row.classList.remove('is-dragging');
    if (drag.captured) drag.surface.releasePointerCapture?.(drag.id);
    if (drag.row.isConnected) this.setOpen(drag.row, drag.startOpen);
    else if (this.open === drag.row) this.open = null;
  }

  reset() {
    this.cancel();
    if (this.open) this.setOpen(this.open, false);
  }

  // Runs before the page's own click handler: the click that ends a drag, and a tap on a revealed
  // row, never open the item.
  click(event) {
    const target = event.target instanceof Element ? event.target : null;
    const stop = () => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    if (this.blocked && target && this.blocked.contains(target) && performance.now() < this.until) {
      stop();
      return;
    }
    if (!this.open) return;
    const openSurface = surfaceOf(this.open);
    if (openSurface && target && openSurface.contains(target)) {
      stop();
      this.setOpen(this.open, false);
    } else if (!target?.closest('.swipe-item')) {
      this.setOpen(this.open, false);
    }
  }
}
