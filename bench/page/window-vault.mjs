// Writes the item list of one of the save benchmarks' vaults to a file, for the real-window benchmark
// and bench_save to use the same items:  node bench/page/window-vault.mjs plain|pictures FILE
import { writeFileSync } from 'node:fs';
import { vaultItems } from './vault-items.mjs';
import { withPictures } from './save-steps.mjs';

const [kind, file] = process.argv.slice(2);
if (!['plain', 'pictures'].includes(kind) || !file) {
  console.error('usage: window-vault.mjs plain|pictures FILE');
  process.exit(2);
}
const items = kind === 'plain' ? vaultItems() : withPictures().items;
writeFileSync(file, JSON.stringify(items));
