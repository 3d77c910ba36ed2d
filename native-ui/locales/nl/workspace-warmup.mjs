// The first workspace a page draws pays for what the engine does only once: the typeface read and its
// glyphs drawn at their sizes, the pictures drawn at theirs, the workspace's rules matched and laid out
// for the first time, the drawing code first run. In the window the first unlock's part after the
// host's answer took about twice that of a second unlock in the same window. While the entry screen
// waits for the user, a workspace of the sample items is drawn once under it, painted and taken out
// again, so that the unlock pays for less of it.
import { badgeMarkup, itemGroupsMarkup, rowMarkup, workspaceMarkup } from './workspace.mjs';
import { demoEntries } from './demo-vault.mjs';

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// Nothing of the page may take the copy for its own workspace while it stands: it keeps only the
// attributes that its looks depend on. The list's id goes too; the list rules of the page copies meet it.
// Its panes do not scroll: the engine paints overlay scroll bars after the rest of the page, over it and
// outside the copy's opacity. (Set on the copy's elements: a rule for every descendant of the copy would
// be matched against every element of the page at every restyle.)
function strip(holder) {
  for (const element of holder.querySelectorAll('*')) {
    for (const name of element.getAttributeNames()) {
      if (name === 'id' || name === 'name' || name === 'for' || name === 'href' || name.startsWith('data-')) {
        element.removeAttribute(name);
      }
    }
    element.style.setProperty('overflow', 'hidden', 'important');
  }
}

// The workspace of `entries` with every group open, as the window would draw it, in `holder`.
function drawWarmup(holder, entries, brand) {
  holder.innerHTML = workspaceMarkup({
    brand,
    entries,
    demo: false,
    status: '',
    serviceIcons: false,
    appInfo: null,
    safety: { bin: false, binCount: 0, recovery: null },
  });
  const list = holder.querySelector('#item-list');
  if (!list) return;
  list.classList.add('snapshot-item-list');
  list.innerHTML = itemGroupsMarkup(entries, new Set(entries.map((item) => item.type)), (item) =>
    rowMarkup(item, { selected: false, inBin: false, subtitle: item.username || null, badge: badgeMarkup(item), serviceIcon: false }),
  ).join('');
}

// The copy of a workspace of the sample items under `brand` (the sidebar's heading), standing under the
// page until it is removed.
export function standWarmup(doc, brand) {
  let count = 0;
  const entries = demoEntries(new Date().toISOString(), () => `warmup-${(count += 1)}`);
  const holder = doc.createElement('div');
  holder.className = 'workspace-warmup';
  holder.setAttribute('aria-hidden', 'true');
  holder.inert = true;
  drawWarmup(holder, entries, brand);
  strip(holder);
  doc.body.append(holder);
  return holder;
}

let warmed = false;
export async function warmWorkspace(doc, brand) {
  if (warmed || !doc.body) return;
  warmed = true;
  const holder = standWarmup(doc, brand);
  try {
    await doc.fonts?.ready;
    await nextFrame();
  } finally {
    holder.remove();
  }
}
