// The page's side of the contract with the desktop shell. The shell injects
// `window.__tarvik` (commands and event listening) and `window.__shell`
// (event delivery) at document start; everything else in the UI goes through
// the typed client below.

export type Unlisten = () => void;

export interface TarvikBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __tarvik?: TarvikBridge;
  }
}

export const NO_SHELL_TEXT = 'The Tarvik desktop shell is not available in this window.';

/** A bridge that refuses everything: the page opened outside the shell. */
const missingBridge: TarvikBridge = {
  invoke: () => Promise.reject(new Error(NO_SHELL_TEXT)),
  listen: () => Promise.reject(new Error(NO_SHELL_TEXT)),
};

export function windowBridge(): TarvikBridge {
  return (typeof window !== 'undefined' && window.__tarvik) || missingBridge;
}

/** The text a failed call shows: exactly the back end's error text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) {
    const m = (error as { message: unknown }).message;
    if (typeof m === 'string') return m;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
