// The vault record as the page sees it: it changes only the envelope and hands `meta` back as it
// read it.
import { invoke } from './native.mjs';

// The `meta` of the record as this page last read it. A save hands it back without reading the record
// (and the vault's megabytes in it) again: the host compares `expectedData` with the stored vault under
// the record lock, and keeps the stored reserve copies and folder state itself, so what a read right
// before the write would add is only the page's own `meta` keys, which nothing but the page changes.
let knownMeta = {};

export async function readRecord() {
  const record = await invoke('read_record', {});
  if (record && typeof record === 'object' && Object.hasOwn(record, 'meta')) knownMeta = record.meta;
  return record;
}

export const replaceRecord = (record, expectedData) => invoke('write_record', { record, expectedData });

export async function readEnvelope() {
  return (await readRecord()).envelope;
}

// The reserve copies are the host's own: it writes the stored ones whatever the page sends.
export const writeEnvelope = (envelope, expectedData) =>
  replaceRecord({ envelope, meta: knownMeta, archives: [] }, expectedData);
