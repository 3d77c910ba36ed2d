// Lets the tests load page modules that reach the module `app`, whose application record is
// generated at build time, as are the typeface's licence module and the brand table: these stand in
// for the first two, and the brand table is made from service-brands.json by the build's own
// generator. Import it before any such module, then load the module with a dynamic import.
import { register } from 'node:module';
import { readFileSync } from 'node:fs';
import { brandsModule } from '../../tools/page_assets/service_brands.mjs';

const brands = brandsModule(readFileSync(new URL('../../native-ui/service-brands.json', import.meta.url), 'utf8'));

register(
  `data:text/javascript,${encodeURIComponent(`
    export async function resolve(specifier, context, next) {
      if (specifier === './app-info.mjs') return { url: 'data:text/javascript,export const APP_INFO = {};', shortCircuit: true };
      if (specifier === './font-license.mjs') {
        return { url: 'data:text/javascript,export const FONT_LICENSE = "Licence <b>text</b>\\\\n  indented line";', shortCircuit: true };
      }
      if (specifier === './service-brands.mjs' || specifier.endsWith('/locales/nl/service-brands.mjs')) {
        return { url: ${JSON.stringify(`data:text/javascript,${encodeURIComponent(brands)}`)}, shortCircuit: true };
      }
      return next(specifier, context);
    }`)}`,
);
