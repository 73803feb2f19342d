import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../shell/fakeBridge';
import { analysis, session, testContext, withDocument } from '../test/fixtures';
import type { SearchResult } from '../types/analysis';
import { CLOSED_FIND } from './appState';
import { get, set } from './context';
import { debouncedSearch, findStatus, openFindBar, stepMatch, typeQuery } from './find';
import { openPdfPath } from './openFlow';

const result = (query: string, pages: number[], truncated = false): SearchResult => ({
  query,
  truncated,
  matches: pages.map((page) => ({ page, snippetBefore: 'a ', matchText: query, snippetAfter: ' b' })),
});

/** A studio on a 20-page document at page 5, with the find bar open. */
function studio(searchReply: (args: Record<string, unknown>) => unknown) {
  const t = testContext({ search_document_text: searchReply });
  withDocument(t.ctx, session({}, analysis({ pageCount: 20 })));
  set(t.ctx, { currentPage: 5 });
  openFindBar(t.ctx);
  return t;
}

function type(ctx: ReturnType<typeof studio>['ctx'], text: string) {
  typeQuery(ctx, text);
  debouncedSearch(ctx); // AppRoot runs this whenever the query changes
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('find stepping', () => {
  it('220 ms after typing shows the match at or after the current page without moving; Enter walks and wraps', async () => {
    const { ctx, bridge } = studio(() => result('term', [2, 6, 9]));
    type(ctx, 'term');
    await vi.advanceTimersByTimeAsync(219);
    expect(bridge.callsOf('search_document_text')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('search_document_text')).toEqual([{ query: 'term', caseSensitive: false, maxMatches: 200 }]);
    expect(findStatus(get(ctx).find)).toBe('2 / 3 · p.6');
    expect(get(ctx).currentPage).toBe(5);
    const pages = [1, 1, 1].map(() => {
      stepMatch(ctx, 1);
      return get(ctx).currentPage;
    });
    expect(pages).toEqual([6, 9, 2]);
  });

  it.each<[string, (-1 | 1)[], string, number]>([
    ['Shift+Enter right after typing goes to the match before the current position', [-1], '1 / 3 · p.2', 2],
    ['Enter twice while the first search runs lands on the second match at or after the page', [1, 1], '3 / 3 · p.9', 9],
    ['Enter right after typing lands on the first match at or after the page', [1], '2 / 3 · p.6', 6],
  ])('%s', async (_name, steps, status, page) => {
    const reply = deferred<SearchResult>();
    const { ctx, bridge } = studio(() => reply.promise);
    type(ctx, 'term');
    for (const d of steps) stepMatch(ctx, d);
    expect(bridge.callsOf('search_document_text')).toHaveLength(1);
    reply.resolve(result('term', [2, 6, 9]));
    await vi.runAllTimersAsync();
    expect(findStatus(get(ctx).find)).toBe(status);
    expect(get(ctx).currentPage).toBe(page);
    expect(get(ctx).find.matchActive).toBe(true);
  });

  it('shows the truncation mark, "0 matches", and nothing for a blank query', async () => {
    const { ctx, bridge } = studio((args) => (args.query === 'many' ? result('many', Array(200).fill(7), true) : result(String(args.query), [])));
    type(ctx, 'many');
    await vi.runAllTimersAsync();
    expect(findStatus(get(ctx).find)).toBe('1 / 200+ · p.7');
    type(ctx, 'none');
    await vi.runAllTimersAsync();
    expect(findStatus(get(ctx).find)).toBe('0 matches');
    const before = bridge.calls.length;
    type(ctx, '   ');
    stepMatch(ctx, 1);
    await vi.runAllTimersAsync();
    expect(bridge.calls.length).toBe(before);
    expect(findStatus(get(ctx).find)).toBe('');
  });

  it('drops a reply that arrives after another document was opened', async () => {
    const reply = deferred<SearchResult>();
    const { ctx, bridge } = studio(() => reply.promise);
    bridge.on('open_document', () => session({ displayName: 'other.pdf', originalPath: '/other.pdf' }));
    type(ctx, 'term');
    await vi.advanceTimersByTimeAsync(220);
    await openPdfPath(ctx, '/other.pdf');
    reply.resolve(result('term', [1]));
    await vi.runAllTimersAsync();
    expect(get(ctx).find).toEqual(CLOSED_FIND);
    expect(get(ctx).document?.displayName).toBe('other.pdf');
  });

  it('reports a failed search in the error banner and keeps the earlier result', async () => {
    const { ctx, bridge } = studio(() => result('term', [6]));
    type(ctx, 'term');
    await vi.runAllTimersAsync();
    bridge.fail('search_document_text', 'engine went away');
    set(ctx, (s) => ({ document: { ...s.document!, snapshotId: 'next' } }));
    debouncedSearch(ctx);
    await vi.runAllTimersAsync();
    expect(get(ctx).errorText).toBe('Full-text search failed: engine went away');
    expect(findStatus(get(ctx).find)).toBe('1 / 1 · p.6');
  });

  it('typing another query drops the shown result at once', async () => {
    const { ctx } = studio(() => result('term', [6]));
    type(ctx, 'term');
    await vi.runAllTimersAsync();
    typeQuery(ctx, 'ter');
    expect(get(ctx).find.result).toBeNull();
    expect(get(ctx).find.matchIndex).toBe(0);
  });
});
