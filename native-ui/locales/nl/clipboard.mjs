// The one road by which the page puts a value on the clipboard. For the user's own vault the native
// side writes it, keeps it out of clipboard history and monitors, and clears it after a minute; the
// page keeps no timer of its own. Only the demonstration vault uses the web view's clipboard.
export async function copyValue({ value, session, native, invoke, clipboard, notify, isCurrent = () => true }) {
  if (!session) return false;
  const own = !session.demo;
  try {
    if (own) {
      const answer = await invoke('copy_sensitive', { sessionId: session.key, value });
      if (isCurrent()) {
        notify(answer?.expiresInSeconds === 60 ? 'Tijdelijk gekopieerd. Deze kopie wordt na één minuut gewist.' : 'Tijdelijk gekopieerd.');
      }
    } else {
      await clipboard.writeText(value);
      if (isCurrent()) notify('Gekopieerd. De waarde staat nu op je klembord.');
    }
    return true;
  } catch (error) {
    if (isCurrent()) {
      const message = error instanceof Error ? error.message : String(error ?? '');
      notify(own ? message || 'Kopiëren is niet gelukt. Probeer opnieuw.' : 'Klembordtoegang is niet beschikbaar. Toon de waarde en kopieer die zelf.');
    }
    return false;
  }
}
