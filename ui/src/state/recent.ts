import { type KeyValueStorage, STORAGE_KEYS, readItem, removeItem, writeItem } from './storage';

export interface RecentDocument {
  path: string;
  name: string;
  openedAt: number;
}

export const RECENT_LIMIT = 6;

function isRecentDocument(v: unknown): v is RecentDocument {
  if (!v || typeof v !== 'object') return false;
  const r = v as Record<string, unknown>;
  return typeof r.path === 'string' && typeof r.name === 'string' && typeof r.openedAt === 'number';
}

/** The stored list: entries of the wrong shape are dropped, at most six kept. */
export function parseRecent(raw: string | null): RecentDocument[] {
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isRecentDocument).slice(0, RECENT_LIMIT);
}

export function readRecent(storage: KeyValueStorage | null): RecentDocument[] {
  return parseRecent(readItem(storage, STORAGE_KEYS.recent));
}

/**
 * The last path component, or the whole path when that is empty. A backslash
 * is an ordinary character in a file name here (and part of the back end's
 * escape for bytes that are not UTF-8), so only "/" separates.
 */
export function fileNameOf(path: string): string {
  const name = path.split('/').pop() ?? '';
  return name === '' ? path : name;
}

/**
 * The new list after opening path: it moves to the front, six at most. shownName
 * is the name the back end made for a person to read (the session's
 * displayName); without it the path's last component is shown.
 */
export function withRecent(list: RecentDocument[], path: string, now: number, shownName?: string): RecentDocument[] {
  const entry: RecentDocument = { path, name: shownName || fileNameOf(path), openedAt: now };
  return [entry, ...list.filter((r) => r.path !== path)].slice(0, RECENT_LIMIT);
}

/** Records an open: reads the stored list afresh, stores and returns the new one. */
export function recordRecent(
  storage: KeyValueStorage | null,
  path: string,
  now: number,
  shownName?: string,
): RecentDocument[] {
  const list = withRecent(readRecent(storage), path, now, shownName);
  writeItem(storage, STORAGE_KEYS.recent, JSON.stringify(list));
  return list;
}

export function clearRecent(storage: KeyValueStorage | null): RecentDocument[] {
  removeItem(storage, STORAGE_KEYS.recent);
  return [];
}
