// The thirteen kinds of item, described once: what the editor shows, what the details pane and the
// search read, and what the item check enforces. The keys and limits of the fields that an item keeps
// in `fields` are the vault core's own; a list the page accepts must be one the core accepts.

const freezeType = (type) => Object.freeze({ ...type, fields: Object.freeze(type.fields.map(Object.freeze)) });

// The three values every item keeps at its top level; a type may give them its own label.
const username = (label = 'Gebruikersnaam of e-mail') => ({ key: 'username', label, max: 320, core: true });
const password = (label = 'Wachtwoord') => ({ key: 'password', label, max: 1024, core: true, secret: true, generate: true });
const url = (label = 'Website') => ({ key: 'url', label, max: 2048, core: true, link: true });
const field = (key, label, more = {}) => ({ key, label, max: 2048, ...more });
const date = (key, label) => field(key, label, { input: 'date', max: 20 });

export const ITEM_TYPES = Object.freeze({
  login: freezeType({
    label: 'Login',
    plural: 'Logins',
    description: 'Een account voor een website of app.',
    fields: [username(), password(), url()],
  }),
  serial: freezeType({
    label: 'Licentie / serial key',
    plural: 'Licenties',
    description: 'Software, serienummers en activatiesleutels.',
    fields: [
      field('product', 'Product of software'),
      field('licenseKey', 'Licentie- of serienummer', { secret: true, max: 4096 }),
      field('version', 'Versie'),
      field('registeredTo', 'Geregistreerd op naam van'),
      date('expires', 'Geldig tot'),
      url('Website van de leverancier'),
    ],
  }),
  server: freezeType({
    label: 'Server',
    plural: 'Servers',
    description: 'SSH, RDP, een VPS of een eigen server.',
    fields: [
      field('host', 'Hostnaam of IP-adres'),
      field('port', 'Poort', { max: 8 }),
      field('protocol', 'Protocol', { placeholder: 'Bijvoorbeeld SSH of RDP' }),
      username(),
      password(),
      field('privateKey', 'Private SSH-sleutel', { secret: true, multiline: true, max: 20000 }),
      field('provider', 'Hostingprovider'),
      url('Beheerpaneel'),
    ],
  }),
  cloudflare: freezeType({
    label: 'Cloudflare',
    plural: 'Cloudflare',
    description: 'Account, domein, zone en API-toegang.',
    fields: [
      username('Accounte-mail'),
      password(),
      field('domain', 'Domein'),
      field('accountId', 'Account-ID'),
      field('zoneId', 'Zone-ID'),
      field('apiToken', 'API-token', { secret: true, max: 4096 }),
      field('globalApiKey', 'Global API Key', { secret: true, max: 4096 }),
      url('Cloudflare-dashboard'),
    ],
  }),
  api: freezeType({
    label: 'API-gegevens',
    plural: 'API-gegevens',
    description: 'Sleutels en tokens voor een dienst of koppeling.',
    fields: [
      field('service', 'Dienst'),
      field('apiKey', 'API-sleutel', { secret: true, max: 4096 }),
      field('token', 'Toegangstoken', { secret: true, max: 10000 }),
      field('environment', 'Omgeving', { placeholder: 'Bijvoorbeeld productie of test' }),
      url('Endpoint of dashboard'),
    ],
  }),
  database: freezeType({
    label: 'Database',
    plural: 'Databases',
    description: 'Verbindingsgegevens van een database.',
    fields: [
      field('engine', 'Databasetype', { placeholder: 'Bijvoorbeeld PostgreSQL of MySQL' }),
      field('host', 'Hostnaam'),
      field('port', 'Poort', { max: 8 }),
      field('database', 'Databasenaam'),
      username(),
      password(),
      field('connectionString', 'Verbindingsstring', { secret: true, max: 10000 }),
    ],
  }),
  wifi: freezeType({
    label: 'Wifi-netwerk',
    plural: 'Wifi-netwerken',
    description: 'Netwerknaam, toegang en routerbeheer.',
    fields: [
      field('ssid', 'Netwerknaam (SSID)'),
      password('Wifi-wachtwoord'),
      field('security', 'Beveiliging', { placeholder: 'Bijvoorbeeld WPA3' }),
      field('routerAddress', 'Routeradres'),
      username('Gebruikersnaam router'),
      field('routerPassword', 'Wachtwoord router', { secret: true, max: 1024 }),
    ],
  }),
  router: freezeType({
    label: 'Router',
    plural: 'Routers',
    description: 'Je router, beheerlogin en wifi-gegevens.',
    fields: [
      field('model', 'Merk en model'),
      url('Beheeradres'),
      field('routerAddress', 'Lokaal IP-adres'),
      username('Gebruikersnaam beheer'),
      password('Beheerderswachtwoord'),
      field('ssid', 'Wifi-netwerk (SSID)'),
      field('wifiPassword', 'Wifi-wachtwoord', { secret: true, max: 1024 }),
      field('serialNumber', 'Serienummer'),
      field('firmwareVersion', 'Firmwareversie'),
    ],
  }),
  email: freezeType({
    label: 'E-mailaccount',
    plural: 'E-mailaccounts',
    description: 'Mailbox, inkomende en uitgaande mailserver.',
    fields: [
      username('E-mailadres'),
      password(),
      field('imapHost', 'IMAP-server'),
      field('imapPort', 'IMAP-poort', { max: 8 }),
      field('smtpHost', 'SMTP-server'),
      field('smtpPort', 'SMTP-poort', { max: 8 }),
      url('Webmail'),
    ],
  }),
  internet: freezeType({
    label: 'Internetprovider',
    plural: 'Internetproviders',
    description: 'Abonnement, klantnummer en toegang tot je provider.',
    fields: [
      field('provider', 'Provider'),
      field('customerNumber', 'Klantnummer'),
      field('subscription', 'Abonnement'),
      field('connectionType', 'Verbindingstype', { placeholder: 'Bijvoorbeeld glasvezel of kabel' }),
      date('renewalDate', 'Verlengdatum'),
      username(),
      password(),
      url('Mijn-omgeving van de provider'),
    ],
  }),
  streaming: freezeType({
    label: 'Streaming / tv-dienst',
    plural: 'Streaming en tv',
    description: 'Netflix, televisie en andere kijkabonnementen.',
    fields: [
      field('service', 'Dienst'),
      field('subscription', 'Abonnement'),
      field('profile', 'Profielnaam'),
      field('profilePin', 'Profielpincode', { secret: true, max: 32 }),
      date('renewalDate', 'Verlengdatum'),
      username(),
      password(),
      url('Website of accountpagina'),
    ],
  }),
  note: freezeType({
    label: 'Veilige notitie',
    plural: 'Notities',
    description: 'Een afgeschermde notitie voor wat je wilt bewaren.',
    fields: [],
  }),
  custom: freezeType({
    label: 'Overig',
    plural: 'Overige items',
    description: 'Iets anders dat een veilige plek verdient.',
    fields: [field('reference', 'Referentie'), username(), password('Geheime waarde'), url()],
  }),
});

export const TYPE_KEYS = Object.freeze(Object.keys(ITEM_TYPES));

// An item without a type is a login; anything that is not one of the table's own keys is no type.
export function getType(key = 'login') {
  return typeof key === 'string' && Object.hasOwn(ITEM_TYPES, key) ? ITEM_TYPES[key] : null;
}

const textOrEmpty = (value) => (typeof value === 'string' ? value : '');

export function entryValue(item, definition) {
  if (definition.extraId !== undefined) {
    const extra = (item.extraFields ?? []).find((candidate) => candidate.id === definition.extraId);
    return textOrEmpty(extra?.value);
  }
  if (definition.core) return textOrEmpty(item[definition.key]);
  return textOrEmpty(item.fields?.[definition.key]);
}

// The list's second line: the first plain value of the type, never a secret or an address.
export function entrySubtitle(item) {
  const type = getType(item.type);
  if (!type) return 'Item';
  for (const definition of type.fields) {
    if (definition.secret || definition.link) continue;
    const value = entryValue(item, definition);
    if (value) return value;
  }
  return type.label;
}

export function detailFields(item) {
  const own = getType(item.type)?.fields ?? [];
  const extras = (item.extraFields ?? []).map((extra) => ({
    key: `extra-${extra.id}`,
    extraId: extra.id,
    label: extra.label,
    secret: Boolean(extra.secret),
  }));
  return [...own, ...extras];
}

// What the list search looks in: the names and plain values, never a secret, the notes or a date.
export function searchText(item, locale) {
  const parts = [item.title, item.username, item.url, getType(item.type)?.label ?? ''];
  const fields = detailFields(item);
  for (const definition of fields) if (!definition.secret) parts.push(entryValue(item, definition));
  for (const definition of fields) if (definition.extraId !== undefined) parts.push(definition.label);
  return parts.map(textOrEmpty).join(' ').toLocaleLowerCase(locale);
}
