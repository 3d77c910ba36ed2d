// What the list's search and order read of each item, worked out once for each version of the item:
// a save never changes an item in place but makes a new object, so the texts are kept by object (and
// by the interface language they were lowered in) and a changed item is read afresh.
import { searchText } from './types.mjs';

const texts = new WeakMap();
const collators = new Map();
const orders = new WeakMap();

export function indexedSearchText(item, locale) {
  const known = texts.get(item);
  if (known?.locale === locale) return known.text;
  const text = searchText(item, locale);
  texts.set(item, { locale, text });
  return text;
}

// `work` done on each of `items` ahead of the moment it is needed, a share at a time, each share in a
// task of its own (`later` runs the next), so that no task holds the page long. The warming stops once
// `current()` says the items are no longer the open vault's, and when a newer warming starts: that
// one is for the list that stands now.
const WARM_SHARE = 200;
let warming = 0;

export function warmItems(items, work, { current = () => true, share = WARM_SHARE, later = (next) => setTimeout(next, 0) } = {}) {
  warming += 1;
  const run = warming;
  let next = 0;
  const step = () => {
    if (run !== warming || !current()) return;
    const end = Math.min(items.length, next + share);
    for (; next < end; next += 1) work(items[next]);
    if (next < items.length) later(step);
  };
  later(step);
}

// The same comparison as `localeCompare` with that language, without building its rules on each call.
export function titleCompare(language) {
  let collator = collators.get(language);
  if (!collator) {
    collator = new Intl.Collator(language);
    collators.set(language, collator);
  }
  return (a, b) => collator.compare(String(a.title), String(b.title));
}

// The items of `items` that `keep` keeps, in title order, sorted once for each list: a save puts a new
// list of items in place of the old one rather than changing it. The answer is shared: never change it.
export function inTitleOrder(items, language, keep) {
  const known = orders.get(items);
  if (known?.language === language) return known.sorted;
  const sorted = items.filter(keep).sort(titleCompare(language));
  orders.set(items, { language, sorted });
  return sorted;
}
