/* The page side of the workspace benchmarks. The Chromium scripts and the real-window one put this text
   into the page as it is, so that both engines are timed by the same steps; it leaves them on
   window.__listClock. Every time is the page's own clock, from the change or the input event to the
   task after the frame that shows it. Block comments only: the window's probe runs the text joined
   into one line. */
window.__listClock = (() => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const element = (selector) => document.querySelector(selector);

  /* The engine's own cost of a frame, the yardstick beside the rest: one digit of the list's count
     changed, to the task after the frame that shows it; the count is put back afterwards. */
  async function floor(runs) {
    const count = element('#list-count');
    const text = count.textContent;
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      await frame();
      const start = performance.now();
      count.textContent = String(run % 10);
      await frame();
      times.push(performance.now() - start);
    }
    count.textContent = text;
    return times;
  }

  /* Each query set as one keystroke sets it: the field's value, then its input event. */
  function setQuery(query) {
    const field = element('#search');
    field.value = query;
    field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
  }

  async function queries(list) {
    const times = [];
    for (const query of list) {
      await frame();
      const start = performance.now();
      setQuery(query);
      await frame();
      times.push(performance.now() - start);
    }
    return times;
  }

  /* The list paged through from the top, a view's height at a time, as far as `limit` pages: the list
     pane in the wide layout, the window in the narrow one. */
  async function pages(limit) {
    const pane = element('.item-list-pane');
    const scroller = pane && pane.scrollHeight > pane.clientHeight ? pane : document.scrollingElement;
    scroller.scrollTop = 0;
    const times = [];
    while (times.length < limit && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
      await frame();
      const start = performance.now();
      scroller.scrollTop += scroller.clientHeight;
      await frame();
      times.push(performance.now() - start);
    }
    scroller.scrollTop = 0;
    return times;
  }

  /* The workspace drawn anew by the page's own function, with the standing one taken out first, as
     after an unlock. */
  async function drawnAnew(runs) {
    const { renderShell } = await import('/locales/nl/page-workspace.mjs');
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      await frame();
      const start = performance.now();
      element('#app').replaceChildren();
      renderShell();
      await frame();
      times.push(performance.now() - start);
    }
    return times;
  }

  /* The standing workspace brought up to date after a change of one item, as a save without a dialog
     (a move to the bin, a restore) leaves it: an item replaced by a changed copy in the page's list, as
     a save replaces it, then the page's own drawing function. */
  async function updated(runs) {
    const { state } = await import('/locales/nl/page-state.mjs');
    const { renderShell } = await import('/locales/nl/page-workspace.mjs');
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      const items = state.session.entries;
      const at = (run * 53 + 11) % items.length;
      state.session.entries = items.map((item, index) => (index === at ? { ...item, title: `${item.title} ${run}` } : item));
      await frame();
      const start = performance.now();
      renderShell();
      await frame();
      times.push(performance.now() - start);
    }
    return times;
  }

  /* Keys typed for real: from each key's event to the task after the frame that follows its input. */
  function listenKeys() {
    window.__keyTimes = [];
    let pressed = null;
    document.addEventListener('keydown', (event) => { pressed = event.timeStamp; }, true);
    document.addEventListener('input', () => {
      const start = pressed;
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - start), 0));
    }, true);
  }

  /* Frames until `selector` is in the page, as many as `limit`. */
  async function appears(selector, limit = 600) {
    for (let count = 0; !element(selector); count += 1) {
      if (count === limit) throw new Error(`${selector} never came`);
      await frame();
    }
    return element(selector);
  }

  /* The item found by its title, opened, and its editor opened with the title changed. */
  async function openEditor(id, title, newTitle) {
    setQuery(title);
    (await appears(`[data-item="${id}"]`)).click();
    (await appears(`#item-detail [data-action="edit"]`)).click();
    const field = await appears('#entry-title');
    field.value = newTitle;
    field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    await frame();
  }

  /* A save from the editor's button: from the press to the frame after the saved item is shown, and
     the part of that from the save's first change of the page on (the dialog closed or the workspace
     taken out), which follows the last native reply, with its script until the saved item's message
     is up. The native time is the Chromium harness's count, where it keeps one. With `anew` the
     standing workspace is taken out as the dialog closes, so that the save draws it anew. */
  async function save(anew = false) {
    await frame();
    if (window.__resetNative) window.__resetNative();
    const toast = element('#toast');
    const modal = element('#modal');
    const app = element('#app');
    let mark = null;
    const note = () => { if (mark === null) mark = performance.now(); };
    modal.close = function close() {
      note();
      if (anew) app.replaceChildren();
      return HTMLDialogElement.prototype.close.call(this);
    };
    app.replaceChildren = function replaceChildren(...nodes) { note(); return Element.prototype.replaceChildren.apply(this, nodes); };
    let shown = null;
    const start = performance.now();
    try {
      element('#save-entry').click();
      await new Promise((resolve) => {
        const seen = () => toast.classList.contains('visible') && toast.textContent.startsWith('Opgeborgen');
        if (seen()) resolve();
        else new MutationObserver((_, observer) => { if (seen()) { observer.disconnect(); resolve(); } })
          .observe(toast, { attributes: true, childList: true, subtree: true });
      });
      shown = performance.now();
      await frame();
    } finally {
      delete modal.close;
      delete app.replaceChildren;
    }
    const end = performance.now();
    const from = mark ?? shown;
    return { total: end - start, workspace: end - from, script: shown - from, native: window.__nativeMs ?? null, commands: window.__commands ?? null };
  }

  return { floor, setQuery, queries, pages, drawnAnew, updated, listenKeys, openEditor, save };
})();
