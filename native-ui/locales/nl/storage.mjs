// The vault record as the page sees it: it changes only the envelope and hands `meta` and
// `archives` back exactly as it read them.
import { invoke } from './native.mjs';

export const readRecord = () => invoke('read_record', {});

export const replaceRecord = (record, expectedData) => invoke('write_record', { record, expectedData });

export async function readEnvelope() {
  return (await readRecord()).envelope;
}

export async function writeEnvelope(envelope, expectedData) {
  const record = await readRecord();
  return replaceRecord({ ...record, envelope }, expectedData);
}
