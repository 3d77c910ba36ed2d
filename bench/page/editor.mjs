// The editor with a full vault open: a 2,000-item vault is opened in Chromium through the testhost, a
// new login's editor is opened, and its title and username are typed key by key while the draft writer
// keeps the encrypted draft. The page's clock measures, for each key, from the key event to the frame
// after its character reached the field.
// Each figure is the median over the keys typed. Run after a build:  node bench/page/editor.mjs
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { vaultItems, report } from './vault-items.mjs';

const TEXT = 'Kantoorrouter op de tweede verdieping';

const session = await openVault({ entries: vaultItems() });
try {
  const { page } = session;
  await page.click('.add-item');
  await page.click('[data-pick-type="login"]');
  await page.waitForSelector('#entry-title');
  await page.evaluate(() => {
    window.__keyTimes = [];
    let pressed = null;
    document.addEventListener('keydown', (event) => {
      pressed = event.timeStamp;
    }, true);
    document.addEventListener('input', () => {
      const start = pressed;
      requestAnimationFrame(() => setTimeout(() => window.__keyTimes.push(performance.now() - start), 0));
    }, true);
  });
  await page.focus('#entry-title');
  await page.keyboard.type(TEXT, { delay: 40 });
  await page.focus('#entry-username');
  await page.keyboard.type('beheerder@kantoor.example', { delay: 40 });
  await page.waitForFunction((count) => window.__keyTimes.length >= count, TEXT.length + 25);
  const keys = await page.evaluate(() => window.__keyTimes);

  console.log(`Vault of 2000 items, a new login typed key by key (${keys.length} keys) with the draft writer running:`);
  report('key to painted character', keys);
} finally {
  await session.close();
}
