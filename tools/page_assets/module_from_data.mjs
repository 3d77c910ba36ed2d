// The command line of a build step that writes a page module from one data file:
//   node <generator>.mjs DATA OUT.mjs
// `make` turns the data file's text into the module's text, or throws, which stops the build with the
// file's name; the module is rewritten only when its text changes, so that nothing after it is rebuilt
// for nothing.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export function writeModuleFromData(generatorUrl, usage, make) {
  if (process.argv[1] !== fileURLToPath(generatorUrl)) return;
  const [source, target] = process.argv.slice(2);
  if (!source || !target) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  let module;
  try {
    module = make(readFileSync(source, 'utf8'));
  } catch (error) {
    console.error(`${source}: ${error.message}`);
    process.exit(1);
  }
  if (!existsSync(target) || readFileSync(target, 'utf8') !== module) writeFileSync(target, module);
}
