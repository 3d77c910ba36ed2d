// The bin's rules, as pure functions on the whole item list: an item is in the bin while its
// `deletedAt` is a text, and leaves the list for good 30 days after it went there. Days are fixed
// spans of 86,400,000 ms of elapsed time; no calendar, no daylight saving.
export const RETENTION_DAYS = 30;
export const DAY_MS = 86400000;

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[\x00-\x7f](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:[Zz]|([+-])(\d{2}):(\d{2}))$/;

// Every time text the item check accepts, leap seconds and any date-time separator included, which
// the engine's own parser does not all read.
export function parseTime(text) {
  const match = typeof text === 'string' ? RFC3339.exec(text) : null;
  if (!match) return typeof text === 'string' ? Date.parse(text) : Number.NaN;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const millis = match[7] ? Number(match[7].slice(0, 3).padEnd(3, '0')) : 0;
  const offset = match[8] ? (Number(match[9]) * 60 + Number(match[10])) * (match[8] === '-' ? -1 : 1) : 0;
  const utc = new Date(0);
  utc.setUTCFullYear(year, month - 1, day);
  utc.setUTCHours(hour, minute, second, millis);
  return utc.getTime() - offset * 60000;
}

export const isTrashed = (item) => typeof item.deletedAt === 'string';

export const liveItems = (items) => items.filter((item) => !isTrashed(item));

// A time that cannot be read sorts last and never expires: no item is removed on a guess.
const deletedTime = (item) => parseTime(item.deletedAt);

export function trashedItems(items) {
  const order = (item) => {
    const time = deletedTime(item);
    return Number.isFinite(time) ? time : -Infinity;
  };
  return items.filter(isTrashed).sort((a, b) => {
    const [left, right] = [order(a), order(b)];
    return left === right ? 0 : right > left ? 1 : -1;
  });
}

const nowText = () => new Date().toISOString();

export function moveToTrash(items, id, now = nowText()) {
  return items.map((item) => (item.id === id && !isTrashed(item) ? { ...item, deletedAt: now } : item));
}

export function restoreFromTrash(items, id, now = nowText()) {
  return items.map((item) => {
    if (item.id !== id || !isTrashed(item)) return item;
    const { deletedAt, ...restored } = item;
    return { ...restored, updatedAt: now };
  });
}

export const removeForGood = (items, id) => items.filter((item) => item.id !== id || !isTrashed(item));

export const emptyTrash = (items) => liveItems(items);

export function expiredItems(items, now = Date.now(), days = RETENTION_DAYS) {
  return items.filter((item) => isTrashed(item) && deletedTime(item) + days * DAY_MS <= now);
}

export function purgeExpired(items, now = Date.now(), days = RETENTION_DAYS) {
  const expired = new Set(expiredItems(items, now, days).map((item) => item.id));
  return expired.size === 0 ? items : items.filter((item) => !expired.has(item.id));
}

export function daysLeft(item, now = Date.now(), days = RETENTION_DAYS) {
  const time = deletedTime(item);
  if (!Number.isFinite(time)) return days;
  return Math.max(0, Math.ceil((time + days * DAY_MS - now) / DAY_MS));
}

// The row's subtitle and the banner's tail share these three forms.
export function daysLeftText(days) {
  if (days === 0) return 'verdwijnt bij de volgende opruiming';
  if (days === 1) return 'nog 1 dag';
  return `nog ${days} dagen`;
}
