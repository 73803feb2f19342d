// The page navigation operations that the toolbar, the keyboard, the rail,
// the find bar and the panels share.
import { ZOOM_DEFAULT, pageCountOf } from './appState';
import { type AppContext, get, set } from './context';
import { displayedPages, pageFacts } from './derived';
import {
  clampPage,
  fitPageZoom,
  fitWidthZoom,
  goToPage,
  issuesOnlyTarget,
  nextIssuePage,
  pageRatio,
  parsePageJump,
  stepTarget,
  zoomIn,
  zoomOut,
} from './pageNav';

export function jumpToPage(ctx: AppContext, n: number): void {
  const s = get(ctx);
  const next = goToPage(s, n, pageCountOf(s.document), pageFacts(s.document).issuePages);
  if (next) set(ctx, { ...next, pageJumpText: String(next.currentPage) });
}

export function stepPage(ctx: AppContext, d: -1 | 1): void {
  const s = get(ctx);
  if (!s.document?.analysis?.inspection) return;
  const target = stepTarget(s.currentPage, displayedPages(s.document, s.issuesOnly), d);
  if (target !== null) moveTo(ctx, target);
}

/** Sets the current page as a navigation: the scroll canvas follows the jump token. */
function moveTo(ctx: AppContext, page: number): void {
  set(ctx, (s) => ({ currentPage: page, pageJumpText: String(page), jumpToken: s.jumpToken + 1 }));
}

export function setIssuesOnly(ctx: AppContext, on: boolean): void {
  const s = get(ctx);
  const target = issuesOnlyTarget(on, s.currentPage, pageFacts(s.document).issuePages);
  set(ctx, { issuesOnly: on });
  if (target !== s.currentPage) moveTo(ctx, target);
}

export function jumpNextIssuePage(ctx: AppContext): void {
  const s = get(ctx);
  const target = nextIssuePage(s.currentPage, pageFacts(s.document).issuePages);
  if (target !== null && target !== s.currentPage) moveTo(ctx, target);
}

export function jumpToFirstOrLast(ctx: AppContext, which: 'first' | 'last'): void {
  const s = get(ctx);
  const pages = displayedPages(s.document, s.issuesOnly);
  if (pages.length === 0) return;
  jumpToPage(ctx, which === 'first' ? pages[0] : pages[pages.length - 1]);
}

/** Sets the current page without a jump (the scroll canvas reports what is visible). */
export function setVisiblePage(ctx: AppContext, page: number): void {
  set(ctx, { currentPage: page, pageJumpText: String(page) });
}

/** Enter (submit) or leaving (commit) the page-jump input; no number puts the page back. */
function applyPageJump(ctx: AppContext, clampFirst: boolean): void {
  const s = get(ctx);
  const n = parsePageJump(s.pageJumpText);
  if (n === null) {
    set(ctx, { pageJumpText: String(s.currentPage) });
    return;
  }
  const target = clampFirst ? clampPage(n, pageCountOf(s.document)) : n;
  jumpToPage(ctx, target);
  if (clampFirst) set(ctx, { pageJumpText: String(target) });
}

export const submitPageJump = (ctx: AppContext) => applyPageJump(ctx, false);
export const commitPageJump = (ctx: AppContext) => applyPageJump(ctx, true);

export const changeZoom = (ctx: AppContext, how: 'in' | 'out' | 'reset') =>
  set(ctx, (s) => ({ zoomWidth: how === 'in' ? zoomIn(s.zoomWidth) : how === 'out' ? zoomOut(s.zoomWidth) : ZOOM_DEFAULT }));

export interface BodySize {
  width: number;
  height: number;
}

const canFit = (ctx: AppContext) => {
  const s = get(ctx);
  return s.mode === 'single' && !!s.document;
};

export function fitWidth(ctx: AppContext, body: BodySize | null): void {
  if (!canFit(ctx) || !body) return;
  set(ctx, (s) => ({ zoomWidth: fitWidthZoom(body.width, s.railOpen) }));
}

export function fitPage(ctx: AppContext, body: BodySize | null): void {
  if (!canFit(ctx) || !body) return;
  set(ctx, (s) => {
    const ratio = pageRatio(s.document?.analysis?.inspection?.pageSizes, s.currentPage);
    return { zoomWidth: fitPageZoom(body.width, body.height, s.railOpen, s.displayMode, ratio) };
  });
}

/** Selects an item and, with a page above 0, goes there (panels' onSelectNode). */
export function selectNode(ctx: AppContext, id: string | null, page?: number | null): void {
  set(ctx, { selectedId: id });
  if (typeof page === 'number' && page > 0) jumpToPage(ctx, page);
}
