// The vault record as the page sees it: it changes only the envelope and hands `meta` back as it
// read it.
import { invoke, recordMark } from './native.mjs';

// The `meta` of the record as this page last read it, and the record mark it was read under (-1: it may
// be out of date). Only the host's own writers change `meta`, so while the mark stands a save hands it
// back without reading the record (and the vault's megabytes in it) again; the host compares
// `expectedData` with the stored vault under the record lock and keeps the stored reserve copies and
// folder state itself.
let knownMeta = {};
let knownAt = -1;

const metaCurrent = () => knownAt !== -1 && knownAt === recordMark();

export async function readRecord() {
  const mark = recordMark();
  const record = await invoke('read_record', {});
  if (record && typeof record === 'object' && Object.hasOwn(record, 'meta')) {
    knownMeta = record.meta;
    knownAt = mark;
  }
  return record;
}

export const replaceRecord = (record, expectedData) => invoke('write_record', { record, expectedData });

export async function readEnvelope() {
  return (await readRecord()).envelope;
}

// The reserve copies are the host's own: it writes the stored ones whatever the page sends. A `meta`
// that a folder run, a restore or a credential change may have rewritten is read first, so that the
// save does not put back what they wrote.
export async function writeEnvelope(envelope, expectedData) {
  if (!metaCurrent()) await readRecord();
  return replaceRecord({ envelope, meta: knownMeta, archives: [] }, expectedData);
}
