// The editor with a full vault open: a 2,000-item vault is opened in Chromium through the testhost, a
// new login's editor is opened, and its title and username are typed key by key while the draft writer
// keeps the encrypted draft. The page's clock measures, for each key, from the key event to the frame
// after its character reached the field.
// Each figure is the median over the keys typed. Run after a build:  node bench/page/editor.mjs
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { vaultItems, report } from './vault-items.mjs';
import { TITLE, openNewLogin, timeKeys, typeInto, typedKeys } from './editor-steps.mjs';

const USERNAME = 'beheerder@kantoor.example';

const session = await openVault({ entries: vaultItems() });
try {
  const { page } = session;
  await openNewLogin(page);
  await timeKeys(page);
  await typeInto(page, '#entry-title', TITLE);
  await typeInto(page, '#entry-username', USERNAME);
  const keys = await typedKeys(page, TITLE.length + USERNAME.length);

  console.log(`Vault of 2000 items, a new login typed key by key (${keys.length} keys) with the draft writer running:`);
  report('key to painted character', keys);
} finally {
  await session.close();
}
