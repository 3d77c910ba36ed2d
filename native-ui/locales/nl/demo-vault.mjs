// The demonstration vault's made-up items. Every address and name comes from a range that is reserved
// for examples, so nothing here points at anyone's real account or machine.
const MAIL = 'demo@example.com';
const DOCUMENTATION_HOST = '192.0.2.10';
const DOCUMENTATION_ROUTER = '192.0.2.1';

const ITEMS = [
  {
    type: 'login', title: 'Mijn dagelijkse account', username: MAIL, password: 'Zomer-tulpenhoek-87!',
    url: 'https://www.example.com', fields: {}, favorite: true, notes: 'Alle gegevens in deze demo zijn verzonnen.',
  },
  {
    type: 'serial', title: 'Creatieve software', url: 'https://www.example.com/studio', favorite: true,
    fields: { product: 'Studio Suite', licenseKey: 'VOID-9081-KQZX-3306', version: '2026', registeredTo: 'Demo-gebruiker', expires: '2027-12-31' },
    notes: 'Dit is geen echte activatiesleutel.',
  },
  {
    type: 'server', title: 'Thuisserver', username: 'demo', password: 'Fake-lampje-sleutelbos!', favorite: true,
    fields: { host: DOCUMENTATION_HOST, port: '22', protocol: 'SSH', provider: 'Eigen thuislab' },
    notes: 'Voorbeeldadres uit een gereserveerd documentatienetwerk.',
  },
  {
    type: 'cloudflare', title: 'Mijn domein', username: MAIL, password: 'Fake-zonnebloem-87!', url: 'https://dash.cloudflare.com',
    fields: { domain: 'mijn-demodomein.test', accountId: 'demo-account-id', zoneId: 'demo-zone-id', apiToken: 'FAKE-SLEUTEL-NUL-RECHTS' },
    notes: 'Hier passen je account-, domein- en zonegegevens.',
  },
  {
    type: 'internet', title: 'Internet thuis', username: 'demo', password: 'Fake-kabelnet-87!', url: 'https://www.example.net',
    fields: {
      provider: 'Voorbeeldprovider', customerNumber: 'DEMO-482913', subscription: 'Glasvezel 1 Gbit', connectionType: 'Glasvezel',
      renewalDate: '2027-01-01',
    },
    notes: 'Een verzonnen abonnement.',
  },
  {
    type: 'streaming', title: 'Netflix-avond', username: MAIL, password: 'Fake-filmavond-87!', url: 'https://www.netflix.com',
    favorite: true,
    fields: { service: 'Netflix', subscription: 'Voorbeeldabonnement', profile: 'Mijn profiel', profilePin: '7390', renewalDate: '2026-12-01' },
    notes: 'Een voorbeeldaccount; deze gegevens geven geen toegang.',
  },
  {
    type: 'api', title: 'Een slimme koppeling', url: 'https://www.example.com/api',
    fields: { service: 'Voorbeelddienst', apiKey: 'fake_sleutel_voor_niemand', environment: 'Test' },
    notes: 'Alleen voorbeeldgegevens.',
  },
  {
    type: 'wifi', title: 'Het thuisnetwerk', password: 'Zomer-tulpenhoek-lamp!',
    fields: { ssid: 'Vesmar-demo', security: 'WPA3', routerAddress: DOCUMENTATION_ROUTER },
    notes: 'Een denkbeeldig netwerk.',
  },
  {
    type: 'note', title: 'Voor als je even wilt landen', fields: {},
    notes: 'Sluit de deur. Zet een kop thee.\n\nHier is ruimte om belangrijke dingen rustig terug te vinden.',
  },
];

// The nine items, each with a new id and `now` (ISO 8601 in UTC) as both of its time stamps.
export function demoEntries(now, newId) {
  return ITEMS.map(({ type, title, username = '', password = '', url = '', notes, fields, favorite = false }) => ({
    id: newId(),
    title,
    username,
    password,
    url,
    notes,
    createdAt: now,
    updatedAt: now,
    favorite,
    type,
    fields: { ...fields },
  }));
}
