import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../test/fixtures';
import { initialAppState } from './appState';
import { clearRecent, parseRecent, recordRecent, withRecent } from './recent';
import { STORAGE_KEYS, parseDisplayMode, parseRailOpen, parseSplit } from './storage';

describe('stored view settings', () => {
  it.each<[string | null, number]>([
    [null, 54],
    ['60', 60],
    ['34', 34],
    ['72', 72],
    ['33.9', 54],
    ['80', 54],
    ['abc', 54],
    ['', 54],
  ])('split %j reads as %d', (raw, split) => expect(parseSplit(raw)).toBe(split));

  it.each<[string | null, boolean]>([
    ['0', false],
    ['1', true],
    ['yes', true],
    [null, true],
  ])('rail %j reads as open=%s', (raw, open) => expect(parseRailOpen(raw)).toBe(open));

  it.each<[string | null, string]>([
    ['single', 'single'],
    ['scroll', 'scroll'],
    ['Single', 'scroll'],
    [null, 'scroll'],
  ])('display mode %j reads as %s', (raw, mode) => expect(parseDisplayMode(raw)).toBe(mode));

  it('a storage that throws counts as empty', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const s = initialAppState(broken);
    expect(s).toMatchObject({ splitPercent: 54, railOpen: true, displayMode: 'scroll', recentDocuments: [] });
    expect(recordRecent(broken, '/a.pdf', 5)).toEqual([{ path: '/a.pdf', name: 'a.pdf', openedAt: 5 }]);
    expect(clearRecent(broken)).toEqual([]);
  });
});

describe('recent documents', () => {
  it('keeps entries of the right shape only, at most six', () => {
    const good = (i: number) => ({ path: `/p${i}.pdf`, name: `p${i}.pdf`, openedAt: i });
    const raw = JSON.stringify([good(1), { path: 3, name: 'x', openedAt: 1 }, null, 'x', { path: '/y', name: 'y' }, ...[2, 3, 4, 5, 6, 7].map(good)]);
    expect(parseRecent(raw).map((r) => r.openedAt)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(parseRecent('{"path":"/a"}')).toEqual([]);
    expect(parseRecent('not json')).toEqual([]);
  });

  it('moves a path opened again to the front; the seventh-newest falls off', () => {
    let list = [1, 2, 3, 4, 5, 6].map((i) => ({ path: `/p${i}.pdf`, name: `p${i}.pdf`, openedAt: i }));
    list = withRecent(list, '/p4.pdf', 100);
    expect(list.map((r) => r.path)).toEqual(['/p4.pdf', '/p1.pdf', '/p2.pdf', '/p3.pdf', '/p5.pdf', '/p6.pdf']);
    expect(list[0].openedAt).toBe(100);
    list = withRecent(list, '/docs/new.pdf', 101);
    expect(list).toHaveLength(6);
    expect(list[0].name).toBe('new.pdf');
    expect(list.map((r) => r.path)).not.toContain('/p6.pdf');
    expect(withRecent([], '/dir/', 1)[0].name).toBe('/dir/');
  });

  it('shows the name the back end made of a file name that is not UTF-8, never its escape cut at a backslash', () => {
    // "r\xE9sum\xE9.pdf" is the path text of Latin-1 bytes; the back end shows it as text.
    const path = '/in/r\\xE9sum\\xE9.pdf';
    expect(withRecent([], path, 1, 'r\u00e9sum\u00e9.pdf')[0]).toEqual({ path, name: 'r\u00e9sum\u00e9.pdf', openedAt: 1 });
    expect(withRecent([], path, 1)[0].name).toBe('r\\xE9sum\\xE9.pdf');
  });

  it('records against the stored list, not the shown one, and Clear removes the key', () => {
    const storage = memoryStorage({ [STORAGE_KEYS.recent]: JSON.stringify([{ path: '/other.pdf', name: 'other.pdf', openedAt: 1 }]) });
    expect(recordRecent(storage, '/a.pdf', 2).map((r) => r.path)).toEqual(['/a.pdf', '/other.pdf']);
    clearRecent(storage);
    expect(storage.data.has(STORAGE_KEYS.recent)).toBe(false);
  });
});
