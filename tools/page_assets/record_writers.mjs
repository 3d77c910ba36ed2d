// node record_writers.mjs commands.json OUT.mjs
//
// Writes the page module `record-writers` from the command table, the one place where a command of the
// native side is named: the commands by which the host itself rewrites vault.json, and with it the
// record's `meta`, so that the page never keeps that list by hand. The page tests load the module through
// `recordWritersModule` too.
import { writeModuleFromData } from './module_from_data.mjs';

// The module's text for the table's JSON text. A row without a name or without a true or false
// `rewritesRecord` stops the build (the configuration compiler checks the rest of the table).
export function recordWritersModule(text) {
  const rows = JSON.parse(text)?.commands;
  if (!Array.isArray(rows)) throw new Error('the command table lists no commands');
  for (const row of rows) {
    if (typeof row?.name !== 'string' || typeof row.rewritesRecord !== 'boolean') {
      throw new Error(`command ${JSON.stringify(row?.name)} needs rewritesRecord true or false`);
    }
  }
  const writers = rows.filter((row) => row.rewritesRecord).map((row) => row.name);
  return (
    '// Generated at build time from config/commands.json, the table of the native commands: those by\n' +
    "// which the host itself rewrites vault.json, and with it the record's `meta`.\n" +
    `export const REWRITES_RECORD = Object.freeze(${JSON.stringify(writers)});\n`
  );
}

writeModuleFromData(import.meta.url, 'node record_writers.mjs commands.json OUT.mjs', recordWritersModule);
