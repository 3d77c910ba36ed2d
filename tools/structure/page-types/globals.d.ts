// What the shell puts on the page's window before the first module runs.
interface Window {
  __VESMAR_BRIDGE__: {
    invoke: (command: string, args: object) => Promise<any>;
    listen: (name: string, handler: (payload: any) => void) => Promise<unknown>;
  };
  __VESMAR_INTERNALS__?: unknown;
}
