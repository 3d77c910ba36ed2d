// The shell's bridge, injected at document start into the main frame of every app document, before
// any page script runs. The native side wraps this function and passes `deliver`: it takes one request
// as JSON text and returns a promise of the reply as JSON text, {"ok": value} or {"error": "text"}.
(function installVesmarBridge(deliver) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VESMAR_BRIDGE__')) return;

  const listeners = new Map();
  let nextListener = 1;

  async function send(request) {
    const reply = JSON.parse(await deliver(JSON.stringify(request)));
    if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
    return reply.ok;
  }

  function invoke(command, args) {
    return send({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args });
  }

  async function listen(event, handler) {
    const name = String(event);
    await send({ kind: 'listen', event: name });
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return async function unlisten() {
      listeners.get(name)?.delete(id);
      await send({ kind: 'unlisten', event: name });
    };
  }

  function emit(event) {
    const handlers = listeners.get(String(event));
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler(Object.freeze({ event: String(event), id, payload: null }));
      } catch (error) {
        console.error(error);
      }
    }
  }

  // The shell holds a click until the keys typed before it have reached the page; it hands the view a
  // marker key behind them (the release of F24 with no key of the keyboard behind it, which WebKit
  // gives as an unidentified key with F24's key code) and asks how many markers came through. The page
  // never sees them. The keys counted besides tell the shell that a slow page is still moving.
  //
  // The shell holds the keys typed after a click until the click has reached the page: it counts the
  // presses and releases of the pointer it hands on, and the page's pointer events are counted here, in
  // the capture phase of the window, before a listener of the page could stop them. Pointer events
  // rather than mouse events: a disabled button, or a page that prevents a pointerdown, gets no mousedown.
  let inputMarks = 0;
  let inputKeys = 0;
  let inputButtons = 0;
  window.addEventListener('keydown', () => { inputKeys += 1; }, true);
  window.addEventListener(
    'keyup',
    (event) => {
      inputKeys += 1;
      if (event.keyCode !== 135 || event.key !== 'Unidentified') return;
      event.stopImmediatePropagation();
      event.preventDefault();
      inputMarks += 1;
    },
    true,
  );
  for (const name of ['pointerdown', 'pointerup', 'pointercancel']) {
    window.addEventListener(
      name,
      (event) => {
        if (event.pointerType === 'mouse') inputButtons += 1;
      },
      true,
    );
  }

  const fixed = { writable: false, enumerable: false, configurable: false };
  Object.defineProperty(window, '__VESMAR_BRIDGE__', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__VESMAR_INTERNALS__', { ...fixed, value: Object.freeze({ emit, inputMarks: () => [inputMarks, inputKeys, inputButtons] }) });
})
