// The About dialog: who makes Vesmar, which version runs where, how the vault is protected, and the
// typeface's licence. Every value of the application facts is escaped; they come from the native side.
import { esc } from './markup.mjs';
import { translateNativeMessage } from './native-messages.mjs';
import { FONT_LICENSE } from './font-license.mjs';
import { icon } from './icons.mjs';

const PLATFORMS = { windows: 'Windows', macos: 'macOS', ios: 'iPhone / iPad', web: 'Webversie' };

const knownVersion = (info) => (typeof info?.version === 'string' && info.version ? info.version : null);

export function platformName(platform) {
  return Object.prototype.hasOwnProperty.call(PLATFORMS, platform) ? PLATFORMS[platform] : 'Dit apparaat';
}

export function versionLabel(info) {
  const version = knownVersion(info);
  return version ? `Versie ${esc(version)}` : 'Versie niet beschikbaar';
}

export const closeButton = () =>
  `<button class="icon-button" type="button" data-action="close-modal" aria-label="Venster sluiten">${icon('close')}</button>`;

export const dialogHeading = (title) => `<div class="modal-heading"><h2 id="modal-title">${title}</h2>${closeButton()}</div>`;

const SECURITY = [
  'Vesmar versleutelt je kluis op je apparaat met AES-256-GCM. In kluisformaat 6 beschermt je hoofdwachtwoord een ' +
    'willekeurige kluissleutel via PBKDF2-SHA-256 met 600.000 rondes. Oudere kluizen worden pas omgezet als je je ' +
    'beveiliging bewust bijwerkt. In de geïnstalleerde app blijven de sleutels in de eigen kern van de app en komen ze ' +
    'nooit in de weergave van het venster.',
  'Via je gekozen iCloud Drive-map synchroniseren alleen versleutelde kluisgegevens. Maak daarnaast regelmatig een ' +
    'versleutelde back-up. Een vooraf bewaarde herstelsleutel laat je een nieuw hoofdwachtwoord instellen. Bij herstel of ' +
    'vervanging wordt de encryptiesleutel vernieuwd en synchronisatie gepauzeerd. Oude back-ups houden hun toenmalige ' +
    'toegang. Zonder hoofdwachtwoord én zonder herstelsleutel kan Vesmar je kluis niet openen.',
  'De kluis vergrendelt na vijf minuten zonder activiteit. Op Mac en Windows wordt de inhoud bij vensterwissels direct ' +
    'afgeschermd en na één minuut vergrendeld. Slapen of je computer vergrendelen sluit de kluis direct; op iPhone sluit ' +
    'hij wanneer je de app verlaat.',
  'Vesmar heeft nog geen onafhankelijke beveiligingscontrole gehad. In de geïnstalleerde app probeert Vesmar gekopieerde ' +
    'geheimen na 60 seconden te wissen als het klembord nog ongewijzigd is. Dit wist geen kopieën die andere apps al ' +
    'hebben gemaakt. Een gehackt apparaat kan een geopende kluis uitlezen.',
];

const paragraphs = (texts) => texts.map((text) => `<p>${text}</p>`).join('');

export function aboutMarkup(info = {}) {
  const version = knownVersion(info);
  return (
    dialogHeading('Over Vesmar') +
    '<section class="about-identity"><img src="./favicon.svg" alt="Vesmar-kluis">' +
    `<div><h3>Vesmar</h3><p>Een app van <strong>${esc(info?.author)}</strong></p></div></section>` +
    '<dl class="about-version">' +
    `<div><dt>Appversie</dt><dd>${version ? esc(version) : 'Niet beschikbaar'}</dd></div>` +
    `<div><dt>Platform</dt><dd>${esc(platformName(info?.platform))}</dd></div></dl>` +
    '<div class="about-copy">' +
    '<p>Een persoonlijk archief voor wachtwoorden, sleutels en wat je veilig wilt bewaren. Met de rust van een klassieke werkkamer.</p>' +
    `<p class="about-rights">${esc(translateNativeMessage(String(info?.copyright ?? '')))}</p>` +
    '<p class="about-libraries">Gebruikte bibliotheken en andere onderdelen behouden hun eigen licenties en rechten.</p>' +
    `<details class="about-security"><summary>Over je kluis en beveiliging</summary>${paragraphs(SECURITY)}</details>` +
    '<details class="about-security"><summary>Lettertype en licentie</summary>' +
    '<p>Source Serif 4 · Adobe. Het lettertype wordt lokaal met Vesmar meegeleverd.</p>' +
    `<pre class="font-license">${esc(FONT_LICENSE)}</pre></details>` +
    '</div>' +
    '<div class="modal-footer">' +
    '<button class="button" type="button" data-action="privacy-policy">Privacy</button>' +
    `<button class="button primary" type="button" data-action="close-modal"><span>Gereed</span>${icon('check')}</button>` +
    '</div>'
  );
}
