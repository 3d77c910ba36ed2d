// Notices about what keeps the user's items safe: the banner above an item in the bin.
import { esc } from './markup.mjs';
import { daysLeft, daysLeftText } from './trash.mjs';

export function binBannerMarkup({ item, now = Date.now(), format = (text) => text }) {
  let when = '';
  try {
    when = format(item.deletedAt);
  } catch {
    // A date that cannot be written leaves the line without it.
  }
  return (
    '<div class="bin-banner"><div class="bin-banner-text"><strong>In Recent verwijderd</strong>' +
    `<span>Verwijderd op ${esc(when)} · ${daysLeftText(daysLeft(item, now))}</span></div>` +
    '<div class="bin-banner-actions">' +
    '<button class="button primary" type="button" data-action="bin-restore">Terugzetten</button>' +
    '<button class="button danger" type="button" data-action="bin-delete">Definitief verwijderen</button>' +
    '</div></div>'
  );
}
