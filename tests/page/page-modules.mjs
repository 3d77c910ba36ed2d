// Lets the tests load page modules that reach the module `app`, whose application record is
// generated at build time: this stands in for that record. Import it before any such module, then
// load the module with a dynamic import.
import { register } from 'node:module';

register(
  `data:text/javascript,${encodeURIComponent(`
    export async function resolve(specifier, context, next) {
      if (specifier === './app-info.mjs') return { url: 'data:text/javascript,export const APP_INFO = {};', shortCircuit: true };
      return next(specifier, context);
    }`)}`,
);
