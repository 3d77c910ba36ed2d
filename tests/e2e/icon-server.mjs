// The loopback HTTPS server of the icon tests (tests/fixtures/icon_server.py) for the browser tests
// and the page benchmark, and the testhost pointed at it: every name under `ICON_DOMAIN` resolves to
// the loopback address, and the fixtures' test authority is the only trusted root.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ok } from './vault-session.mjs';

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');
export const ICON_DOMAIN = 'vesmar-icons.nl';

// One of the fixture pictures, base64, as a route's body.
export const iconFixture = async (name) => (await readFile(path.join(FIXTURES, 'icons', name))).toString('base64');

// `routes` maps "host/path" to an answer as icon_server.py describes. `requests` fills with every
// request the server sees ({host, path, headers}).
export async function startIconServer(routes) {
  const folder = await mkdtemp(path.join(tmpdir(), 'vesmar-e2e-icons-'));
  const table = path.join(folder, 'routes.json');
  await writeFile(table, JSON.stringify(routes));
  const child = spawn('python3', [path.join(FIXTURES, 'icon_server.py'), table, path.join(FIXTURES, 'icons', 'server.pem')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const requests = [];
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`icon server ended: ${code}`)));
    lines.once('line', (line) => resolve(Number(line)));
  });
  lines.on('line', (line) => requests.push(JSON.parse(line)));
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return {
    port,
    requests,
    // For openVault's `prepare`: the testhost's downloads go to this server.
    async pointAt(host) {
      ok(await host.control('icons', { port, roots: path.join(FIXTURES, 'icons', 'test-roots.pem'), domain: ICON_DOMAIN }));
    },
    async close() {
      child.kill();
      await ended;
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// Every lookup the page's icon loader has started so far, once answered: the hosts it asked for.
export const answeredHosts = (page) =>
  page.evaluate(async () => {
    const { serviceIcons } = await import('/locales/nl/page-icons.mjs');
    await Promise.all([...serviceIcons.cache.values()]);
    return [...serviceIcons.cache.keys()].sort();
  });
