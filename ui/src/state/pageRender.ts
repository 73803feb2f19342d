// The single-page view's rendering: only the newest request may change the
// view, and a zoom change keeps the old image until the new one arrives.
import { errorText } from '../shell/bridge';
import { type AppState, documentKey } from './appState';
import { type AppContext, get, set } from './context';
import { renderFailed } from './texts';

/**
 * Runs `command`, which replaces the back end's document (an open): a page
 * render that fails meanwhile may have asked the new document for a page of
 * the one on show (page 3 of a one-page file), which is no fault of either.
 */
export async function replacingDocument<T>(ctx: AppContext, command: () => Promise<T>): Promise<T> {
  ctx.render.replacing += 1;
  ctx.render.epoch += 1;
  try {
    return await command();
  } finally {
    ctx.render.replacing -= 1;
    ctx.render.epoch += 1;
  }
}

/**
 * Taken when a page render is asked for; says whether its failure is one of
 * the document on show: no open began or ended while it was under way.
 */
export function renderTicket(ctx: AppContext): () => boolean {
  const epoch = ctx.render.epoch;
  return () => ctx.render.replacing === 0 && ctx.render.epoch === epoch;
}

export function singleViewRenders(s: Pick<AppState, 'document' | 'mode' | 'displayMode'>): boolean {
  return !!s.document && s.mode === 'single' && s.displayMode === 'single';
}

/** Called whenever the document, mode, display mode, current page or zoom changes. */
export function syncSinglePageRender(ctx: AppContext): Promise<void> {
  const s = get(ctx);
  if (!singleViewRenders(s)) {
    ctx.render.seq += 1;
    ctx.render.pending = null;
    return Promise.resolve();
  }
  return renderSinglePage(ctx, s.currentPage, s.zoomWidth, documentKey(s.document));
}

async function renderSinglePage(ctx: AppContext, page: number, width: number, docKey: string): Promise<void> {
  const seq = ++ctx.render.seq;
  ctx.render.pending = { docKey, page, width };
  set(ctx, (s) => ({
    renderError: null,
    renderedPage: s.renderedPage && s.renderedPage.docKey === docKey && s.renderedPage.page === page ? s.renderedPage : null,
  }));
  const stillCurrent = () => ctx.render.seq === seq && documentKey(get(ctx).document) === docKey;
  const ownFailure = renderTicket(ctx);
  try {
    const data = await ctx.shell.command('render_page', { page, width });
    const p = ctx.render.pending;
    if (stillCurrent() && p && p.docKey === docKey && p.page === page && p.width === width) {
      set(ctx, { renderError: null, renderedPage: { docKey, page, width, data } });
    }
  } catch (e) {
    if (!stillCurrent() || !ownFailure()) return;
    const text = errorText(e);
    set(ctx, { renderedPage: null, renderError: text, errorText: renderFailed(text) });
  }
}
