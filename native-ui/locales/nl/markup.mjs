// The markup helpers every screen uses: escaping for HTML text and attributes, the web addresses an
// item may link to, and the text of an error. A leaf: it imports nothing of the page, so that every
// markup module can use it without reaching the application's state.

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(value) {
  return String(value ?? '').replace(/[&<>"']/g, (char) => ESCAPES[char]);
}

export function errorText(error) {
  if (error instanceof SyntaxError) return 'Dit bestand is geen leesbare Vesmar-back-up.';
  return error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
}

export function safeUrl(value) {
  const text = String(value ?? '');
  try {
    const url = new URL(text.includes('://') ? text : `https://${text}`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

export function domain(value) {
  const url = safeUrl(value);
  return url ? new URL(url).hostname.replace(/^www\./, '') : '';
}
