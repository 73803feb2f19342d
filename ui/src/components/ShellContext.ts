// The three views that call commands themselves (the page rail's thumbnails,
// the scroll canvas's pages and the alt-text drawer's crops) and the panels
// that ask for a confirmation reach the shell through this context.
import { createContext, useContext } from 'react';
import { windowBridge } from '../shell/bridge';
import { ShellClient } from '../shell/client';

export const ShellContext = createContext<ShellClient | null>(null);

let fallback: ShellClient | null = null;

/** The shell client that AppRoot provides; the page's own bridge outside it. */
export function useShell(): ShellClient {
  const provided = useContext(ShellContext);
  if (provided) return provided;
  fallback ??= new ShellClient(windowBridge());
  return fallback;
}
