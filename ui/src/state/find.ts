// Full-text search of the open document: debounced while typing, stepping
// through the matches page by page. Only the newest search's reply is used.
import { errorText } from '../shell/bridge';
import type { SearchMatch, SearchResult } from '../types/analysis';
import { type FindState, documentKey } from './appState';
import { type AppContext, get, set } from './context';
import { jumpToPage } from './navigation';
import { searchFailed } from './texts';

export const SEARCH_DEBOUNCE_MS = 220;
export const MAX_MATCHES = 200;

const mod = (a: number, n: number) => ((a % n) + n) % n;

export const matchPage = (m: SearchMatch | undefined): number =>
  m && typeof m.page === 'number' && m.page > 0 ? m.page : 1;

/** The result belongs to the query shown when it was made for its trimmed text. */
export function resultIsCurrent(f: Pick<FindState, 'result' | 'query'>): f is { result: SearchResult; query: string } {
  return !!f.result && f.result.query === f.query.trim();
}

/** Index of the first match on a page at or after the current page, else 0. */
export function baseMatchIndex(matches: SearchMatch[], currentPage: number): number {
  const i = matches.findIndex((m) => matchPage(m) >= currentPage);
  return i < 0 ? 0 : i;
}

export function landingIndex(matches: SearchMatch[], currentPage: number, step: number, queued: number): number {
  return mod(baseMatchIndex(matches, currentPage) + step + queued, matches.length);
}

/** The next index when stepping through a result that is already shown. */
export function steppedIndex(index: number, active: boolean, d: -1 | 1, n: number): number {
  if (active) return mod(index + d, n);
  return d === 1 ? index : mod(index - 1, n);
}

export function findStatus(f: FindState): string {
  if (f.searching) return 'Searching…';
  if (resultIsCurrent(f)) {
    const n = f.result.matches.length;
    if (n > 0) {
      const m = f.result.matches[f.matchIndex];
      return `${f.matchIndex + 1} / ${n}${f.result.truncated ? '+' : ''} · p.${matchPage(m)}`;
    }
    if (f.query.trim() !== '') return '0 matches';
  }
  return '';
}

const patchFind = (ctx: AppContext, p: Partial<FindState>) => set(ctx, (s) => ({ find: { ...s.find, ...p } }));

export function cancelPendingSearch(ctx: AppContext): void {
  ctx.find.seq += 1;
  ctx.find.pending = null;
  if (ctx.find.timer !== null) clearTimeout(ctx.find.timer);
  ctx.find.timer = null;
  patchFind(ctx, { searching: false });
}

/** Runs whenever the bar opens or closes, the query changes or the snapshot changes. */
export function debouncedSearch(ctx: AppContext): void {
  const s = get(ctx);
  if (!s.find.open || !s.document) {
    cancelPendingSearch(ctx);
    return;
  }
  const q = s.find.query.trim();
  cancelPendingSearch(ctx);
  const keep = s.find.result && s.find.result.query === q ? s.find.result : null;
  patchFind(ctx, { matchActive: false, result: keep });
  if (q === '') {
    patchFind(ctx, { result: null, matchIndex: 0 });
    return;
  }
  ctx.find.timer = setTimeout(() => {
    ctx.find.timer = null;
    void runSearch(ctx, q, false, 0);
  }, SEARCH_DEBOUNCE_MS);
}

export async function runSearch(ctx: AppContext, query: string, jump: boolean, step: number): Promise<void> {
  const q = query.trim();
  if (ctx.find.timer !== null) clearTimeout(ctx.find.timer);
  ctx.find.timer = null;
  const seq = ++ctx.find.seq;
  const s = get(ctx);
  const key = documentKey(s.document);
  if (q === '' || !s.document || key === '') {
    ctx.find.pending = null;
    patchFind(ctx, { result: null, matchIndex: 0, matchActive: false, searching: false });
    return;
  }
  ctx.find.pending = { query: q, jump, queuedSteps: 0 };
  patchFind(ctx, { searching: true });
  const current = () => ctx.find.seq === seq && documentKey(get(ctx).document) === key;
  try {
    const reply = await ctx.shell.command('search_document_text', {
      query: q,
      caseSensitive: false,
      maxMatches: MAX_MATCHES,
    });
    if (!current()) return;
    const pending = ctx.find.pending;
    ctx.find.pending = null;
    const jumpNow = jump || !!pending?.jump;
    const queued = pending?.queuedSteps ?? 0;
    const matches = Array.isArray(reply?.matches) ? reply.matches : [];
    if (matches.length > 0) {
      const index = landingIndex(matches, get(ctx).currentPage, step, queued);
      patchFind(ctx, { result: reply, matchIndex: index, matchActive: jumpNow });
      if (jumpNow) jumpToPage(ctx, matchPage(matches[index]));
    } else {
      patchFind(ctx, { result: reply, matchIndex: 0, matchActive: false });
    }
  } catch (e) {
    if (!current()) return;
    ctx.find.pending = null;
    set(ctx, { errorText: searchFailed(errorText(e)) });
  } finally {
    if (current()) patchFind(ctx, { searching: false });
  }
}

/** Enter (+1), Shift+Enter (−1) and the two arrow buttons. */
export function stepMatch(ctx: AppContext, d: -1 | 1): void {
  const f = get(ctx).find;
  const q = f.query.trim();
  if (q === '') return;
  const pending = ctx.find.pending;
  if (pending && pending.query === q) {
    if (pending.jump) pending.queuedSteps += d;
    else {
      pending.jump = true;
      if (d === -1) pending.queuedSteps -= 1;
    }
    return;
  }
  if (!f.result || f.result.query !== q) {
    void runSearch(ctx, q, true, d === -1 ? -1 : 0);
    return;
  }
  const n = f.result.matches.length;
  if (n === 0) return;
  const index = steppedIndex(f.matchIndex, f.matchActive, d, n);
  patchFind(ctx, { matchIndex: index, matchActive: true });
  jumpToPage(ctx, matchPage(f.result.matches[index]));
}

/** The snippet button: the match becomes active and its page current. */
export function activateMatch(ctx: AppContext): void {
  const f = get(ctx).find;
  if (!resultIsCurrent(f)) return;
  const m = f.result.matches[f.matchIndex];
  if (!m) return;
  patchFind(ctx, { matchActive: true });
  jumpToPage(ctx, matchPage(m));
}

export function typeQuery(ctx: AppContext, text: string): void {
  const f = get(ctx).find;
  const q = text.trim();
  patchFind(ctx, { query: text, matchActive: false });
  if (f.result && f.result.query !== q) {
    cancelPendingSearch(ctx);
    patchFind(ctx, { result: null, matchIndex: 0 });
  } else if (ctx.find.pending && ctx.find.pending.query !== q) {
    cancelPendingSearch(ctx);
  }
}

/** Opens the bar only in Document mode with a document; the view focuses the input. */
export function openFindBar(ctx: AppContext): boolean {
  const s = get(ctx);
  if (s.mode !== 'single' || !s.document) return false;
  patchFind(ctx, { open: true });
  return true;
}

export function closeFindBar(ctx: AppContext): void {
  patchFind(ctx, { open: false });
}
