// A save from the editor's button, with a full vault open in Chromium through the testhost: an item
// is opened, its editor's title changed, and "Item opslaan" pressed; the page's clock measures from the
// press until the frame after the saved item is shown, and, apart, the time the native commands of
// the save took (sealing and writing, with the harness's transport), so that what is left is the
// page's own work.
//   - 2,000 items without pictures (the vault's ceiling: the edited item is one of them, as a new
//     item would pass it),
//   - 2,000 items of which some carry pictures, the vault's text near its 16,000,000-byte limit.
// Each figure is the median of the runs. Run after a build:  node bench/page/save.mjs
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { COUNT, vaultItems, report } from './vault-items.mjs';
import { withPictures, instrumentNative, saveOnce } from './save-steps.mjs';

const RUNS = Number(process.env.RUNS ?? 10);

async function timeSaves(entries, runs) {
  const session = await openVault({ entries });
  try {
    const { page } = session;
    await instrumentNative(page);
    const totals = [];
    const pageWork = [];
    for (let run = 0; run < runs; run += 1) {
      const done = await saveOnce(page, entries, run);
      if (process.env.COMMANDS) console.log(JSON.stringify(done.commands));
      totals.push(done.total);
      pageWork.push(done.total - done.native);
      entries = done.entries;
    }
    return { totals, pageWork };
  } finally {
    await session.close();
  }
}

// ONLY=plain or ONLY=pictures runs one of the two.
const only = process.env.ONLY ?? '';
if (only !== 'pictures') {
  const plain = await timeSaves(vaultItems(), RUNS);
  console.log(`Vault of ${COUNT} items without pictures, ${RUNS} saves from the editor's button to the frame after the saved item:`);
  report('whole save', plain.totals);
  report('page work (without the native calls)', plain.pageWork);
}
if (only !== 'plain') {
  const heavy = withPictures();
  const pictured = await timeSaves(heavy.items, RUNS);
  console.log(`Vault of ${COUNT} items, ${heavy.pictures} with pictures, ${heavy.bytes} bytes of item text:`);
  report('whole save', pictured.totals);
  report('page work (without the native calls)', pictured.pageWork);
}
