// Turns native Dutch texts into the interface language through a catalog: an exact key first, then,
// for texts of at most 10,000 characters, the catalog keys with "{}" placeholders as patterns whose
// captured parts are carried over. Only texts that cross the native boundary come here.
const PATTERN_SPECIALS = /[.*+?^${}()|[\]\\]/g;
const MAX_PATTERN_MESSAGE = 10000;

function escapePiece(piece) {
  return piece.replace(PATTERN_SPECIALS, '\\$&');
}

export function nativeMessageTranslator(catalog) {
  const patterns = [];
  for (const key of Object.keys(catalog)) {
    if (!key.includes('{}')) continue;
    const source = key.split('{}').map(escapePiece).join('([\\s\\S]*?)');
    patterns.push({ pattern: new RegExp(`^${source}$`), parts: String(catalog[key]).split('{}') });
  }
  return (message) => {
    if (typeof message !== 'string') return message;
    if (Object.prototype.hasOwnProperty.call(catalog, message)) return catalog[message];
    if (message.length > MAX_PATTERN_MESSAGE) return message;
    for (const { pattern, parts } of patterns) {
      const match = pattern.exec(message);
      if (!match) continue;
      return parts.reduce((text, part, index) => text + (index === 0 ? '' : (match[index] ?? '')) + part, '');
    }
    return message;
  };
}
