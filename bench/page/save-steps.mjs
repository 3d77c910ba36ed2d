// The steps of a save from the editor's button that the save benchmark times and the profile repeats:
// the vault near its size limit with pictures, the count of the time spent in the native calls, and
// one save measured from the press to the frame after the saved item.
import { execFileSync } from 'node:child_process';
import { COUNT, vaultItems } from './vault-items.mjs';

const LIMIT = 16000000;

// Photographs stand-in: JPEGs of noise, which compress badly, as camera pictures do.
function pictures(count) {
  const script = `
import base64, io, json, random, sys
from PIL import Image
random.seed(7)
out = []
for n in range(int(sys.argv[1])):
    image = Image.frombytes('RGB', (640, 480), random.randbytes(640 * 480 * 3))
    buffer = io.BytesIO()
    image.save(buffer, 'JPEG', quality=80)
    out.append({'mime': 'image/jpeg', 'data': base64.b64encode(buffer.getvalue()).decode(), 'width': 640, 'height': 480})
print(json.dumps(out))`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, String(count)], { maxBuffer: 1 << 30 }));
}

export function withPictures() {
  const items = vaultItems();
  const [sample] = pictures(1);
  const text = JSON.stringify(items).length;
  const room = Math.floor((LIMIT * 0.9 - text) / sample.data.length);
  const images = pictures(room);
  images.forEach((image, n) => {
    items[n * Math.floor(COUNT / images.length)].image = image;
  });
  return { items, pictures: images.length, bytes: JSON.stringify(items).length };
}

// Every call of the bridge goes through the harness's delivery function; the time spent there is the
// native side's (and the transport's), the rest of the save is the page's.
export async function instrumentNative(page) {
  await page.evaluate(() => {
    const deliver = window.__vesmarHarnessDeliver;
    let active = 0;
    let since = 0;
    window.__nativeMs = 0;
    window.__commands = [];
    // Starts the count afresh; a call already on its way counts from now.
    window.__resetNative = () => {
      window.__nativeMs = 0;
      window.__commands = [];
      since = performance.now();
    };
    window.__vesmarHarnessDeliver = async (text) => {
      const start = performance.now();
      if (active === 0) since = start;
      active += 1;
      try {
        return await deliver(text);
      } finally {
        active -= 1;
        const end = performance.now();
        if (active === 0) window.__nativeMs += end - since;
        window.__commands.push([/"command":"([^"]+)"/.exec(text)?.[1], Math.round(end - start), text.length]);
      }
    };
  });
}

// Opens one item of `entries` in the editor, changes its title and saves it (the page needs the steps
// of list-clock.js); with `anew` the save draws the workspace anew. Resolves with the time from the
// press to the frame after the saved item is shown, the part of it from the save's first change of the
// page on and that part's script, the part spent in native calls, the calls, and the items as they
// now stand.
export async function saveOnce(page, entries, run, { anew = false } = {}) {
  const target = entries[(run * 37) % COUNT];
  await page.fill('#search', target.title);
  await page.click(`[data-item="${target.id}"]`);
  await page.click('[data-action="edit"]');
  await page.fill('#entry-title', `${target.title} ${run}`);
  // The toast of the save before must be gone, or the press would be taken as answered at once.
  await page.waitForFunction(() => !document.querySelector('#toast').classList.contains('visible'), null, { timeout: 0 });
  const { total, workspace, script, native, commands } = await page.evaluate((fresh) => window.__listClock.save(fresh), anew);
  const title = `${target.title} ${run}`;
  return { total, workspace, script, native, commands, entries: entries.map((entry) => (entry.id === target.id ? { ...entry, title } : entry)) };
}
