// The UI's small persistent state in the web view's local storage. A failing
// read counts as absent and a failing write is ignored.

export const STORAGE_KEYS = {
  recent: 'tarvik_recent_pdfs_v1',
  split: 'tarvik_split_pct_v1',
  railOpen: 'tarvik_page_nav_open_v1',
  displayMode: 'tarvik_page_scroll_mode_v1',
} as const;

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function readItem(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeItem(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // storage full or switched off: the value lives for this page only
  }
}

export function removeItem(storage: KeyValueStorage | null, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // ignored like every other storage failure
  }
}

export const SPLIT_MIN = 34;
export const SPLIT_MAX = 72;
export const SPLIT_DEFAULT = 54;

export function parseSplit(raw: string | null): number {
  if (raw === null || raw.trim() === '') return SPLIT_DEFAULT;
  const n = Number(raw);
  return Number.isFinite(n) && n >= SPLIT_MIN && n <= SPLIT_MAX ? n : SPLIT_DEFAULT;
}

export function parseRailOpen(raw: string | null): boolean {
  return raw !== '0';
}

export type DisplayMode = 'single' | 'scroll';

export function parseDisplayMode(raw: string | null): DisplayMode {
  return raw === 'single' || raw === 'scroll' ? raw : 'scroll';
}
