// The page's side of the service icons: the host an item gets (the host table shared with the native
// side, and the page's own cases), the brand module made from the native side's table, what counts as
// an icon, and the loader: its limits, its order, and what a lock or another vault does to it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import './page-modules.mjs';
import { brandsModule } from '../../tools/page_assets/service_brands.mjs';

const { SERVICE_BRANDS } = await import('../../native-ui/locales/nl/service-brands.mjs');
const {
  ServiceIconLoader, publicServiceHost, serviceHost, validIcon, LIMIT, PREFETCH_LIMIT, IN_FLIGHT, ICON_CHARS,
} = await import('../../native-ui/locales/nl/service-icons.mjs');

const json = (relative) => JSON.parse(readFileSync(new URL(relative, import.meta.url), 'utf8'));
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const iconOf = (host) => `data:image/png;base64,${Buffer.from(host).toString('base64').replace(/=+$/, '')}`;

describe('the host of an item', () => {
  test('the host table shared with the native side', () => {
    for (const { note, item, host } of json('../fixtures/icon-host-cases.json').items) {
      assert.equal(serviceHost(item), host, note);
    }
  });

  test('addresses', () => {
    const long = `${'a'.repeat(63)}.${'b'.repeat(63)}.${'c'.repeat(63)}.${'d'.repeat(58)}.nl`;
    const cases = [
      ['HTTPS://WWW.Example.COM./pad', 'example.com'],
      ['www.example.com', 'example.com'],
      ['example.com..', null], // one trailing dot goes, the empty label of a second stays
      ['www.www.example.com', 'www.example.com'],
      ['https://example.com:8443/x', 'example.com'],
      ['http://example.com', 'example.com'],
      ['ftp://example.com', null],
      ['javascript:alert(1)', null],
      ['https://anna@example.com', null],
      ['https://:geheim@example.com', null],
      ['https://10.0.0.1/', null],
      ['0x7f.1', null],
      ['https://[::1]/', null],
      ['https://printer.LOCAL/', null],
      ['https://site.example/', null],
      ['https://under_score.example.com/', null],
      ['https://münchen.de/', 'xn--mnchen-3ya.de'],
      [long, long],
      [`a${long}`, null],
      [`https://${'a'.repeat(64)}.nl/`, null],
      ['', null],
      ['   ', null],
      [null, null],
      [undefined, null],
    ];
    for (const [address, host] of cases) assert.equal(publicServiceHost(address), host, String(address));
    assert.equal(long.length, 253);
  });

  test('brands, and where they are not consulted', () => {
    const cases = [
      [{ type: 'streaming', title: 'Disney+' }, 'disneyplus.com'],
      [{ type: 'login', title: 'Mijn account', fields: { service: 'HBO Max' } }, 'max.com'],
      [{ type: 'login', title: 'toString' }, null],
      [{ type: 'login', title: '__proto__' }, null],
      [{ type: 'note', title: 'Netflix' }, null],
      [{ type: 'cloudflare', title: 'Werk' }, 'cloudflare.com'],
      [{ type: 'login', title: 'Netflix', url: 'https://192.168.1.1/' }, null],
      [{ type: 'login', title: 'Netflix', url: '  ' }, 'netflix.com'],
    ];
    for (const [item, host] of cases) assert.equal(serviceHost(item), host, JSON.stringify(item));
  });
});

describe('the brand module', () => {
  test('is the native side\'s table, frozen, in the file\'s order', () => {
    const table = json('../../native-ui/service-brands.json');
    assert.deepEqual(SERVICE_BRANDS, table);
    assert.deepEqual(Object.keys(SERVICE_BRANDS), Object.keys(table));
    assert.ok(Object.isFrozen(SERVICE_BRANDS));
  });

  test('the generator refuses a table that is not brand keys to host names', () => {
    for (const text of ['[]', 'null', '{"Netflix":"netflix.com"}', '{"netflix":"Netflix.com"}', '{"netflix":"localhost"}',
      '{"netflix":5}', '{"netflix":"netflix.com/x"}']) {
      assert.throws(() => brandsModule(text), Error, text);
    }
  });
});

test('what counts as an icon', () => {
  const cases = [
    [PNG, true],
    ['data:image/png;base64,AAAA==', true],
    [`data:image/png;base64,${'A'.repeat(ICON_CHARS - 22)}`, true],
    [`data:image/png;base64,${'A'.repeat(ICON_CHARS - 21)}`, false],
    ['data:image/png;base64,', false],
    ['data:image/png;base64,AAAA===', false],
    ['data:image/png;base64,AA=A', false],
    ['data:image/png;base64,AA-_', false],
    ['data:image/jpeg;base64,AAAA', false],
    ['DATA:image/png;base64,AAAA', false],
    ['data:image/png;base64,AAAA\n', false],
    [null, false],
    [{ image: PNG }, false],
  ];
  for (const [value, valid] of cases) assert.equal(validIcon(value), valid, String(value).slice(0, 40));
});

// A loader whose answers the test gives out one by one.
function harness({ session = { key: 'sessie-1' }, apply, Observer } = {}) {
  const world = { session, sent: [], held: [] };
  world.loader = new ServiceIconLoader({
    session: () => world.session,
    load: (host, forSession) => {
      world.sent.push(host);
      return new Promise((resolve, reject) => world.held.push({ host, session: forSession, resolve, reject }));
    },
    apply,
    Observer,
  });
  // Answers the oldest held request (or the one for `host`) and lets the loader take it in.
  world.answer = async (reply = (host) => ({ image: iconOf(host) }), host = null) => {
    const index = host === null ? 0 : world.held.findIndex((held) => held.host === host);
    assert.ok(index >= 0, `no request held for ${host}`);
    const [held] = world.held.splice(index, 1);
    if (reply instanceof Error) held.reject(reply);
    else held.resolve(typeof reply === 'function' ? reply(held.host) : reply);
    await settle();
  };
  return world;
}
const settle = () => new Promise((resolve) => setImmediate(resolve));
const hosts = (count, prefix = 'dienst') => Array.from({ length: count }, (_, i) => `${prefix}${i}.vesmar-icons.nl`);

describe('the loader', () => {
  test('three requests in flight, each host asked once, the rest in order', async () => {
    const world = harness();
    const answers = hosts(7).map((host) => world.loader.lookup(host));
    assert.equal(world.loader.lookup('dienst0.vesmar-icons.nl'), answers[0], 'one promise per host');
    await settle();
    assert.deepEqual(world.sent, hosts(3));
    for (let i = 0; i < 7; i += 1) {
      assert.ok(world.loader.active <= IN_FLIGHT);
      await world.answer();
    }
    assert.deepEqual(world.sent, hosts(7));
    assert.deepEqual(await Promise.all(answers), hosts(7).map(iconOf));
    assert.equal(world.loader.icon('dienst4.vesmar-icons.nl'), iconOf('dienst4.vesmar-icons.nl'));
    assert.equal(await world.loader.lookup('dienst4.vesmar-icons.nl'), iconOf('dienst4.vesmar-icons.nl'));
    assert.equal(world.sent.length, 7, 'a known host is not asked again');
  });

  test('answers that are no icon are null, are not remembered, and are not asked again', async () => {
    const world = harness();
    const replies = [{ image: 'data:image/jpeg;base64,AAAA' }, { image: `data:image/png;base64,${'A'.repeat(ICON_CHARS)}` },
      { image: null }, null, new Error('Het diensticoon is niet beschikbaar.')];
    const names = hosts(replies.length);
    const answers = names.map((host) => world.loader.lookup(host));
    for (const reply of replies) {
      await settle();
      await world.answer(reply);
    }
    assert.deepEqual(await Promise.all(answers), replies.map(() => null));
    assert.equal(world.loader.resolved.size, 0);
    for (const host of names) assert.equal(await world.loader.lookup(host), null);
    assert.equal(world.sent.length, replies.length);
  });

  test('hosts that are not public hosts in their normal form, and a vault that is not the user\'s own, send nothing', async () => {
    const world = harness();
    for (const host of ['', null, 'Example.com', 'www.example.com', '127.0.0.1', 'printer.local', 'example.com.']) {
      assert.equal(await world.loader.lookup(host), null, String(host));
    }
    world.session = { key: 'demo', demo: true };
    assert.equal(await world.loader.lookup('example.com'), null);
    assert.equal(world.loader.prefetch(['example.com']), 0);
    world.session = null;
    assert.equal(await world.loader.lookup('example.com'), null);
    await settle();
    assert.deepEqual(world.sent, []);
  });

  test('warming starts at most 96 lookups a call, skips what is known, and badges overtake it', async () => {
    const world = harness();
    const list = [null, ...hosts(100), 'dienst3.vesmar-icons.nl', 'Not.A.Host', ''];
    assert.equal(world.loader.prefetch(list), PREFETCH_LIMIT);
    assert.equal(world.loader.cache.size, PREFETCH_LIMIT);
    // A badge of a host far back in the queue goes first once a request is done.
    const late = world.loader.lookup('dienst90.vesmar-icons.nl');
    world.loader.prioritize('dienst90.vesmar-icons.nl');
    await settle();
    await world.answer();
    assert.equal(world.sent[3], 'dienst90.vesmar-icons.nl');
    while (world.held.length) await world.answer();
    assert.equal(await late, iconOf('dienst90.vesmar-icons.nl'));
    assert.equal(world.sent.length, PREFETCH_LIMIT);
    // The next drawing warms the hosts that are left and nothing already known.
    assert.equal(world.loader.prefetch(list), 4);
    assert.deepEqual(world.sent.slice(PREFETCH_LIMIT), []);
    await settle();
    assert.deepEqual(world.sent.slice(PREFETCH_LIMIT), hosts(100).slice(96, 99));
  });

  test('both maps keep the newest 256 hosts', async () => {
    const world = harness();
    const many = hosts(LIMIT + 4);
    for (const host of many) world.loader.lookup(host);
    assert.equal(world.loader.cache.size, LIMIT);
    assert.ok(!world.loader.cache.has(many[0]) && world.loader.cache.has(many[LIMIT + 3]));
    for (const host of many) world.loader.remember(host, iconOf(host));
    world.loader.remember(many[10], iconOf(many[10]));
    assert.equal(world.loader.resolved.size, LIMIT);
    assert.deepEqual([...world.loader.resolved.keys()].slice(-2), [many[LIMIT + 3], many[10]]);
    assert.equal(world.loader.icon(many[3]), null);
    assert.equal(world.loader.icon(many[4]), iconOf(many[4]));
  });

  for (const [name, change] of [
    ['a lock', (world) => { world.session = null; }],
    ['another vault', (world) => { world.session = { key: 'sessie-2' }; }],
    ['an explicit reset', (world) => world.loader.reset()],
  ]) {
    test(`${name} ends queued requests with null, drops late answers, and asks each host again after`, async () => {
      const world = harness();
      const first = world.session;
      const answers = hosts(5).map((host) => world.loader.lookup(host));
      await settle();
      await world.answer();
      const generation = world.loader.generation;
      change(world);
      world.loader.follow();
      if (world.session === first) assert.ok(world.loader.generation > generation);
      assert.equal(await answers[4], null, 'a queued request ends');
      for (let i = 0; i < 3; i += 1) await world.answer();
      assert.deepEqual(await Promise.all(answers.slice(0, 4)), [iconOf(hosts(5)[0]), null, null, null], 'late answers are dropped');
      assert.equal(world.loader.resolved.size, 0, 'nothing of the old vault is remembered');
      assert.equal(world.sent.length, 4, 'the queued host was never asked');
      if (world.session === null) world.session = { key: 'sessie-3' };
      const again = world.loader.lookup(hosts(5)[0]);
      await settle();
      assert.deepEqual(world.held.map((held) => [held.host, held.session]), [[hosts(5)[0], world.session]]);
      await world.answer();
      assert.equal(await again, iconOf(hosts(5)[0]));
    });
  }
});

// Just enough of a badge and of the page around it.
class Badge {
  constructor(host, { ready = false, box = true } = {}) {
    this.attributes = new Map([['data-service-host', host]]);
    if (ready) this.attributes.set('data-icon-ready', 'true');
    this.isConnected = true;
    this.box = box;
  }
  getAttribute(name) { return this.attributes.get(name) ?? null; }
  hasAttribute(name) { return this.attributes.has(name); }
  setAttribute(name, value) { this.attributes.set(name, String(value)); }
  getClientRects() { return this.box ? [{}] : []; }
}
const root = (badges) => ({
  querySelectorAll(selector) {
    assert.equal(selector, '[data-service-host]:not([data-icon-ready])');
    return badges.filter((badge) => !badge.hasAttribute('data-icon-ready'));
  },
});

// The observer the web view would give: the test says which badges come into view.
class FakeObserver {
  static made = [];
  constructor(callback, options) {
    this.callback = callback;
    this.options = options;
    this.watched = new Set();
    this.connected = true;
    FakeObserver.made.push(this);
  }
  observe(element) { this.watched.add(element); }
  unobserve(element) { this.watched.delete(element); }
  disconnect() { this.connected = false; this.watched.clear(); }
  show(...elements) {
    this.callback(elements.filter((element) => this.watched.has(element)).map((target) => ({ target, isIntersecting: true })));
  }
}

describe('badges', () => {
  const applied = [];
  const apply = (element, icon, isCurrent) => {
    applied.push([element, icon]);
    assert.ok(isCurrent());
    element.setAttribute('data-icon-ready', 'true');
  };

  test('are asked as they come into view, before warmed hosts, and filled when still there', async () => {
    applied.length = 0;
    FakeObserver.made = [];
    const world = harness({ apply, Observer: FakeObserver });
    const names = hosts(6, 'rij');
    const badges = names.map((host) => new Badge(host));
    const ready = new Badge('klaar.vesmar-icons.nl', { ready: true });
    world.loader.prefetch(hosts(10, 'warm'));
    world.loader.hydrate(root([...badges, ready]));
    const [observer] = FakeObserver.made;
    assert.deepEqual(observer.options, { rootMargin: '80px' });
    assert.deepEqual([...observer.watched], badges, 'only badges that wait for a logo');
    observer.show(badges[4], badges[5]);
    assert.deepEqual([...observer.watched], badges.slice(0, 4));
    badges[5].isConnected = false; // scrolled away with its row redrawn
    await settle();
    for (let i = 0; i < 3; i += 1) await world.answer();
    assert.deepEqual(world.sent.slice(3, 5), [names[5], names[4]], 'visible badges overtake the warming');
    await world.answer(undefined, names[5]);
    await world.answer(undefined, names[4]);
    assert.deepEqual(applied, [[badges[4], iconOf(names[4])]]);
    // A new drawing hands over a new observer; the old one watches nothing more.
    world.loader.hydrate(root(badges));
    assert.equal(observer.connected, false);
    assert.deepEqual([...FakeObserver.made[1].watched], [...badges.slice(0, 4), badges[5]]);
  });

  test('a badge whose answer comes after a lock or another vault keeps its type picture', async () => {
    applied.length = 0;
    FakeObserver.made = [];
    const world = harness({ apply, Observer: FakeObserver });
    const badge = new Badge('laat.vesmar-icons.nl');
    world.loader.hydrate(root([badge]));
    FakeObserver.made[0].show(badge);
    await settle();
    world.session = { key: 'sessie-2' };
    await world.answer();
    assert.deepEqual(applied, []);
    assert.equal(FakeObserver.made[0].connected, false, 'the vault\'s observer is gone');
  });

  test('without an observer every waiting badge with a layout box is asked', async () => {
    applied.length = 0;
    const world = harness({ apply, Observer: undefined });
    const shown = new Badge('zichtbaar.vesmar-icons.nl');
    const hidden = new Badge('verborgen.vesmar-icons.nl', { box: false });
    world.loader.hydrate(root([shown, hidden]));
    await settle();
    assert.deepEqual(world.sent, ['zichtbaar.vesmar-icons.nl']);
  });
});
