// The API the desktop shell gives the page.
export {};

declare global {
  interface Window {
    __tarvik: {
      invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
      listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
    };
  }
}
