// Placeholder until the application lands: the page keeps showing its loading line.
export {};
