// The privacy statement, a fixed fragment in both languages. Both language sets of the page carry this
// module byte for byte, so the statement is the same text wherever it is shown. It holds no script,
// form, link or picture.
const heading = ({ eyebrow, title, intro, meta, date, dateText }) =>
  '<div class="document-heading">' +
  `<p class="eyebrow">${eyebrow}</p><h3>${title}</h3><p class="intro">${intro}</p>` +
  `<p class="meta">${meta} <time data-policy-date datetime="${date}">${dateText}</time></p></div>`;

const sections = (list) =>
  '<div class="document-layout"><div class="document">' +
  list.map(({ id, title, body }) => `<section id="${id}"><h2>${title}</h2>${body.map((text) => `<p>${text}</p>`).join('')}</section>`).join('') +
  '</div></div>';

const DATE = '2026-12-15';

export const PRIVACY = Object.freeze({
  nl:
    heading({
      eyebrow: 'Jouw gegevens',
      title: 'Privacyverklaring',
      intro: 'Vesmar is gemaakt om je geheimen bij jou te houden. Hier lees je wat er met je gegevens gebeurt, en vooral wat er niet mee gebeurt.',
      meta: 'Deze verklaring geldt voor Vesmar voor de desktop. Laatst bijgewerkt op',
      date: DATE,
      dateText: '15 december 2026',
    }) +
    sections([
      {
        id: 'privacy-maker',
        title: 'Wie wij zijn en wat bij jou blijft',
        body: [
          '<strong>Vesmar wordt gemaakt door de Vesmar-ontwikkelaars.</strong> Je kluis blijft onder jouw beheer: Vesmar versleutelt en ontsleutelt hem op je eigen apparaat met AES-256-GCM.',
          '<strong>Je hoofdwachtwoord verlaat je apparaat nooit.</strong> Wij ontvangen het niet, kunnen het niet opvragen en bewaren geen centrale kopie van je kluis. Vesmar toont geen advertenties en volgt je niet.',
        ],
      },
      {
        id: 'privacy-sync',
        title: 'Synchroniseren via je eigen map',
        body: [
          '<strong>Je kiest zelf een map in je clouddrive,</strong> bijvoorbeeld in iCloud Drive. Alleen versleutelde kluisgegevens en een beetje synchronisatie-informatie gaan door die map: een apparaatnaam, een versienummer en het tijdstip van bijwerken.',
          '<strong>Je cloudaanbieder</strong> bewaart en verstuurt die bestanden onder zijn eigen voorwaarden. Hij ziet dat er bestanden zijn, hoe groot ze zijn en wanneer ze veranderen, maar niet wat er in je kluis staat.',
        ],
      },
      {
        id: 'privacy-copies',
        title: 'Ontgrendelen, invullen en kopieën',
        body: [
          '<strong>Op de telefoon</strong> kun je je kluis met biometrie ontgrendelen en gegevens automatisch laten invullen. Je vingerafdruk of gezicht blijft bij het besturingssysteem; Vesmar krijgt alleen te horen of het gelukt is.',
          '<strong>Wees zuinig met kopieën buiten de kluis.</strong> Wat je naar het klembord kopieert, kunnen andere apps lezen zolang het daar staat. Een leesbare export, zoals een Excel-bestand, heeft geen Vesmar-beveiliging.',
        ],
      },
      {
        id: 'privacy-connections',
        title: 'Verbindingen die je zelf kiest',
        body: [
          '<strong>Diensticonen:</strong> als je iconen laat ophalen, ziet de website van een item het adres van je verbinding en het domein dat wordt opgevraagd. Nooit een gebruikersnaam, wachtwoord of notitie.',
          '<strong>Contact en hulp:</strong> mail je ons voor ondersteuning, dan lezen wij wat je ons stuurt en je e-mailadres. Bezoek je de hulppagina’s, dan ziet de webserver je verbinding zoals bij elke website.',
        ],
      },
      {
        id: 'privacy-keeping',
        title: 'Bewaren en verwijderen',
        body: [
          '<strong>Verwijderde items</strong> blijven dertig dagen in Recent verwijderd staan. Eerdere reservekopieën, exports en kopieën in je clouddrive bewaren hun gegevens tot je ze zelf verwijdert.',
          '<strong>Een nieuw hoofdwachtwoord of een nieuwe herstelsleutel</strong> wist geen eerdere kopieën. Wij kunnen je kluis niet ontsleutelen en niet herstellen: zonder hoofdwachtwoord en herstelsleutel is hij ook voor ons dicht.',
        ],
      },
      {
        id: 'privacy-rights',
        title: 'Contact en je rechten',
        body: [
          '<strong>Je hebt recht</strong> op inzage, correctie, verwijdering, beperking en overdracht van gegevens die wij over je hebben, en je kunt bezwaar maken. Omdat wij je kluis niet kunnen lezen, gaat het in de praktijk om wat je ons zelf stuurt.',
          '<strong>Vragen of klachten?</strong> Schrijf naar privacy@vesmar.example. Je kunt ook altijd een klacht indienen bij de Autoriteit Persoonsgegevens of de toezichthouder voor gegevensbescherming in je eigen land.',
        ],
      },
    ]),
  en:
    heading({
      eyebrow: 'Your data',
      title: 'Privacy statement',
      intro: 'Vesmar is made to keep your secrets with you. Here you can read what happens to your data, and above all what does not.',
      meta: 'This statement covers Vesmar for the desktop. Last revised on',
      date: DATE,
      dateText: '15 December 2026',
    }) +
    sections([
      {
        id: 'privacy-maker',
        title: 'Who we are and what stays with you',
        body: [
          '<strong>Vesmar is made by the Vesmar developers.</strong> Your vault stays under your control: Vesmar encrypts and decrypts it on your own device with AES-256-GCM.',
          '<strong>Your master password never leaves your device.</strong> We do not receive it, cannot ask for it and keep no central copy of your vault. Vesmar shows no advertising and does not track you.',
        ],
      },
      {
        id: 'privacy-sync',
        title: 'Synchronising through your own folder',
        body: [
          '<strong>You choose a folder in your cloud drive,</strong> for example in iCloud Drive. Only encrypted vault data and a little synchronisation information pass through it: a device name, a version identifier and the time of the update.',
          '<strong>Your cloud provider</strong> stores and carries those files under its own terms. It sees that there are files, how large they are and when they change, but not what is in your vault.',
        ],
      },
      {
        id: 'privacy-copies',
        title: 'Unlocking, filling in and copies',
        body: [
          '<strong>On the phone</strong> you can unlock your vault with biometrics and have details filled in automatically. Your fingerprint or face stays with the operating system; Vesmar is only told whether it worked.',
          '<strong>Be sparing with copies outside the vault.</strong> Whatever you copy to the clipboard can be read by other apps while it is there. A readable export, such as a spreadsheet, has no Vesmar protection.',
        ],
      },
      {
        id: 'privacy-connections',
        title: 'Connections you choose',
        body: [
          '<strong>Service icons:</strong> when you let icons be fetched, the website of an item sees your connection’s address and the requested domain. Never a user name, password or note.',
          '<strong>Contact and help:</strong> when you mail us for support, we read what you send and your e-mail address. When you visit the help pages, the web server sees your connection as any website does.',
        ],
      },
      {
        id: 'privacy-keeping',
        title: 'Keeping and deleting',
        body: [
          '<strong>Deleted items</strong> stay in Recently deleted for thirty days. Earlier reserve copies, exports and copies in your cloud drive keep their data until you delete them yourself.',
          '<strong>A new master password or recovery key</strong> does not erase earlier copies. We cannot decrypt or recover your vault: without the master password and the recovery key it stays closed to us too.',
        ],
      },
      {
        id: 'privacy-rights',
        title: 'Contact and your rights',
        body: [
          '<strong>You have the right</strong> to access, correct, delete, restrict and transfer the data we hold about you, and you can object. As we cannot read your vault, in practice this concerns what you send us yourself.',
          '<strong>Questions or complaints?</strong> Write to privacy@vesmar.example. You can always lodge a complaint with the data protection authority of your country as well.',
        ],
      },
    ]),
});

export function privacyContent(language) {
  return language === 'nl' ? PRIVACY.nl : PRIVACY.en;
}
