// node service_brands.mjs service-brands.json OUT.mjs
//
// Writes the page module `service-brands` from the brand table that the native side compiles in, so
// that both sides derive the same host from the same item. The page tests load the module through
// `brandsModule` too, so there is one table and one way to turn it into a module.
import { writeModuleFromData } from './module_from_data.mjs';

const HOST = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+$/;

// The module's text for the table's JSON text. A table that is not an object of brand keys (lower-case
// letters and digits) to lower-case host names stops the build.
export function brandsModule(text) {
  const brands = JSON.parse(text);
  if (!brands || typeof brands !== 'object' || Array.isArray(brands)) throw new Error('the brand table is not an object');
  for (const [key, host] of Object.entries(brands)) {
    if (!/^[a-z0-9]+$/.test(key)) throw new Error(`brand key ${JSON.stringify(key)} is not lower-case letters and digits`);
    if (typeof host !== 'string' || !HOST.test(host)) throw new Error(`brand ${key}: ${JSON.stringify(host)} is not a host name`);
  }
  return (
    '// Generated at build time from service-brands.json, which the native side reads as well.\n' +
    `export const SERVICE_BRANDS = Object.freeze(${JSON.stringify(brands, null, 2)});\n`
  );
}

writeModuleFromData(import.meta.url, 'node service_brands.mjs service-brands.json OUT.mjs', brandsModule);
