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
