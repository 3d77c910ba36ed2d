// Lets the tests load page modules that reach the module `app`, whose application record is
// generated at build time, as are the typeface's licence module, the brand table and the commands that
// rewrite the record: these stand in for the first two, and the last two are made from
// service-brands.json and the command table by the build's own generators. Import it before any such
// module, then load the module with a dynamic import.
import { register } from 'node:module';
import { readFileSync } from 'node:fs';
import { brandsModule } from '../../tools/page_assets/service_brands.mjs';
import { recordWritersModule } from '../../tools/page_assets/record_writers.mjs';

const brands = brandsModule(readFileSync(new URL('../../native-ui/service-brands.json', import.meta.url), 'utf8'));
const writers = recordWritersModule(readFileSync(new URL('../../native-ui/config/commands.json', import.meta.url), 'utf8'));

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
      if (specifier === './record-writers.mjs') {
        return { url: ${JSON.stringify(`data:text/javascript,${encodeURIComponent(writers)}`)}, shortCircuit: true };
      }
      return next(specifier, context);
    }`)}`,
);
