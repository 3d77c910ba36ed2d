// The recovery key's text as the user sees, types and prints it, and the texts of the printed sheet.
// The page never checks a key's check symbols: the native side does, so a key that only looks right
// is refused there with its own message.

// No I, O, 0 or 1: they are read for one another on paper.
export const KEY_SYMBOLS = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
// 32 symbols carry the key, 4 check it.
export const KEY_LENGTH = 36;
const GROUP = 4;

// Whatever the user typed or pasted, as the key's grouped form: upper case, only symbols of the
// alphabet (anything else is dropped, never read as a look-alike), at most a whole key, "-" between
// groups of four.
export function groupKey(text) {
  const symbols = [...String(text ?? '').toUpperCase()].filter((char) => KEY_SYMBOLS.includes(char)).slice(0, KEY_LENGTH);
  const groups = [];
  for (let at = 0; at < symbols.length; at += GROUP) groups.push(symbols.slice(at, at + GROUP).join(''));
  return groups.join('-');
}

export const keyComplete = (text) => groupKey(text).replaceAll('-', '').length === KEY_LENGTH;

export function lastGroup(key) {
  const text = String(key ?? '');
  return text.slice(text.lastIndexOf('-') + 1);
}

// Three groups to a row, so that the nine groups print as three rows of equal length.
export function keyRows(key) {
  const groups = String(key ?? '').split('-');
  const rows = [];
  for (let at = 0; at < groups.length; at += 3) rows.push(groups.slice(at, at + 3).join('-'));
  return rows;
}

export const KIT_TITLE = 'VESMAR — HERSTELSLEUTEL';
export const KIT_WHY =
  'Met deze sleutel open je je Vesmar-kluis als je je hoofdwachtwoord bent vergeten. Je kiest dan meteen een nieuw hoofdwachtwoord.';
export const KIT_ADVICE = [
  'Bewaar dit papier op een veilige plek, apart van je apparaten, bijvoorbeeld in een kluis of bij iemand die je volledig ' +
    'vertrouwt. Wie deze sleutel heeft én bij je versleutelde kluisbestanden kan komen, kan je kluis openen.',
  'Zet de sleutel niet in Vesmar zelf, niet in een e-mail en niet als foto in de cloud. Na het vervangen van je ' +
    'herstelsleutel werkt deze niet meer op de vernieuwde kluis. Oudere back-ups kunnen nog wel met deze sleutel worden geopend.',
];
