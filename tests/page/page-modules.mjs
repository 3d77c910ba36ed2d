// Lets the tests load page modules that reach the module `app`, whose application record is
// generated at build time, as is the typeface's licence module: these stand in for both. Import it
// before any such module, then load the module with a dynamic import.
import { register } from 'node:module';

register(
  `data:text/javascript,${encodeURIComponent(`
    export async function resolve(specifier, context, next) {
      if (specifier === './app-info.mjs') return { url: 'data:text/javascript,export const APP_INFO = {};', shortCircuit: true };
      if (specifier === './font-license.mjs') {
        return { url: 'data:text/javascript,export const FONT_LICENSE = "Licence <b>text</b>\\\\n  indented line";', shortCircuit: true };
      }
      return next(specifier, context);
    }`)}`,
);
