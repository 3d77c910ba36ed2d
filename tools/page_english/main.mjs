// node main.mjs CATALOG.json OUTPUT_DIR DUTCH_MODULE...
// Writes the English twin of each Dutch module into OUTPUT_DIR under the same name; the English
// `native-messages` is the catalog's translator. A file is rewritten only when its content changes.
import { readFileSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import path from 'node:path';
import { catalogModule, translateModule } from './english-module.mjs';

const [catalogPath, outputDir, ...modules] = process.argv.slice(2);
if (!catalogPath || !outputDir || modules.length === 0) {
  console.error('usage: node main.mjs CATALOG.json OUTPUT_DIR DUTCH_MODULE...');
  process.exit(2);
}
const table = JSON.parse(readFileSync(catalogPath, 'utf8'));
mkdirSync(outputDir, { recursive: true });
for (const module of modules) {
  const name = path.basename(module);
  let english;
  try {
    english = name === 'native-messages.mjs' ? catalogModule(table) : translateModule(readFileSync(module, 'utf8'), table);
  } catch (error) {
    console.error(`${module}: ${error.message}`);
    process.exit(1);
  }
  const target = path.join(outputDir, name);
  if (!existsSync(target) || readFileSync(target, 'utf8') !== english) writeFileSync(target, english);
}
