// A save from the editor's button, with a full vault open in Chromium through the testhost: an item
// is opened, its editor's title changed, and "Item opslaan" pressed; the page's clock measures from the
// press until the frame after the saved item is shown, and, apart, the time the native commands of
// the save took (sealing and writing, with the harness's transport), so that what is left is the
// page's own work, and the workspace's part of it: from the save's first change of the page after
// the native replies until that frame (the figure the real-window benchmark window_lists.py sets beside it).
//   - 2,000 items without pictures (the vault's ceiling: the edited item is one of them, as a new
//     item would pass it),
//   - 2,000 items of which some carry pictures, the vault's text near its 16,000,000-byte limit.
// Each figure is the median of the runs. Run after a build:  node bench/page/save.mjs
import { openVault } from '../../tests/e2e/vault-session.mjs';
import { COUNT, vaultItems, report, installListClock } from './vault-items.mjs';
import { withPictures, instrumentNative, saveOnce } from './save-steps.mjs';

const RUNS = Number(process.env.RUNS ?? 10);

// Every other save draws the workspace anew, as saves did before they updated it in place: both in
// one run, under the same load.
async function timeSaves(entries, runs) {
  const session = await openVault({ entries });
  try {
    const { page } = session;
    await instrumentNative(page);
    await installListClock(page);
    const figures = { totals: [], pageWork: [], workspace: [], script: [], anew: [], anewScript: [] };
    for (let run = 0; run < 2 * runs; run += 1) {
      const anew = run % 2 === 1;
      const done = await saveOnce(page, entries, run, { anew });
      if (process.env.COMMANDS) console.log(JSON.stringify(done.commands));
      entries = done.entries;
      if (anew) {
        figures.anew.push(done.workspace);
        figures.anewScript.push(done.script);
      } else {
        figures.totals.push(done.total);
        figures.pageWork.push(done.total - done.native);
        figures.workspace.push(done.workspace);
        figures.script.push(done.script);
      }
    }
    return figures;
  } finally {
    await session.close();
  }
}

function reportSaves(figures) {
  report('whole save', figures.totals);
  report('page work (without the native calls)', figures.pageWork);
  report('the workspace after the replies', figures.workspace);
  report('  its script, to the message shown', figures.script);
  report('the same, the workspace drawn anew', figures.anew);
  report('  its script, to the message shown', figures.anewScript);
}

// ONLY=plain or ONLY=pictures runs one of the two.
const only = process.env.ONLY ?? '';
if (only !== 'pictures') {
  const plain = await timeSaves(vaultItems(), RUNS);
  console.log(`Vault of ${COUNT} items without pictures, ${RUNS} saves from the editor's button to the frame after the saved item:`);
  reportSaves(plain);
}
if (only !== 'plain') {
  const heavy = withPictures();
  const pictured = await timeSaves(heavy.items, RUNS);
  console.log(`Vault of ${COUNT} items, ${heavy.pictures} with pictures, ${heavy.bytes} bytes of item text:`);
  reportSaves(pictured);
}
