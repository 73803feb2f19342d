import { describe, expect, it } from 'vitest';
import { analysis, session } from '../test/fixtures';
import { displayedPages } from './derived';

describe('displayed pages', () => {
  it('are one array per document and filter, so the page observers are not rebuilt on every render', () => {
    const doc = session({}, analysis({ pageCount: 4 }, { pageIssueCounts: { '2': 1 } }));
    expect(displayedPages(doc, false)).toEqual([1, 2, 3, 4]);
    expect(displayedPages(doc, true)).toEqual([2]);
    expect(displayedPages(doc, false)).toBe(displayedPages(doc, false));
    expect(displayedPages(doc, true)).toBe(displayedPages(doc, true));
    expect(displayedPages(null, false)).toBe(displayedPages(null, false));
    expect(displayedPages(null, false)).toEqual([]);

    const next = session({}, analysis({ pageCount: 2 }));
    expect(displayedPages(next, false)).toEqual([1, 2]);
  });
});
