import { describe, expect, it } from 'vitest';
import { type Deferred, deferred } from '../shell/fakeBridge';
import { analysis, session, testContext, withDocument } from '../test/fixtures';
import type { RenderedPage } from '../types/session';
import { get, set } from './context';
import { openPdfPath } from './openFlow';
import { syncSinglePageRender } from './pageRender';

const image = (page: number, width = 860): RenderedPage => ({ page, width, height: 1100, dataUrl: `data:image/png;base64,${page}` });

function studio(handlers: Record<string, unknown> = {}) {
  const replies: Deferred<RenderedPage>[] = [];
  const t = testContext({
    render_page: () => {
      const d = deferred<RenderedPage>();
      replies.push(d);
      return d.promise;
    },
    'shell:dialog_confirm': true,
    ...handlers,
  });
  withDocument(t.ctx, session({}, analysis({ pageCount: 9 })));
  set(t.ctx, { displayMode: 'single' });
  return { ...t, replies };
}

describe('single-page rendering', () => {
  it('drops the reply for page 3 when it arrives after page 4', async () => {
    const { ctx, bridge, replies } = studio();
    set(ctx, { currentPage: 3 });
    const first = syncSinglePageRender(ctx);
    set(ctx, { currentPage: 4 });
    const second = syncSinglePageRender(ctx);
    replies[1].resolve(image(4));
    await second;
    replies[0].resolve(image(3));
    await first;
    expect(bridge.callsOf('render_page')).toEqual([
      { page: 3, width: 860 },
      { page: 4, width: 860 },
    ]);
    expect(get(ctx).renderedPage?.page).toBe(4);
  });

  it('keeps the old image while a new zoom renders', async () => {
    const { ctx, replies } = studio();
    const a = syncSinglePageRender(ctx);
    replies[0].resolve(image(1));
    await a;
    set(ctx, { zoomWidth: 1000 });
    const b = syncSinglePageRender(ctx);
    expect(get(ctx).renderedPage?.width).toBe(860);
    replies[1].resolve(image(1, 1000));
    await b;
    expect(get(ctx).renderedPage?.width).toBe(1000);
  });

  it('switching to the scroll display drops a reply in flight', async () => {
    const { ctx, replies } = studio();
    const a = syncSinglePageRender(ctx);
    set(ctx, { displayMode: 'scroll' });
    await syncSinglePageRender(ctx);
    replies[0].resolve(image(1));
    await a;
    expect(get(ctx).renderedPage).toBeNull();
  });

  it('a failure shows its notice and banner; a failure of an outdated request is dropped', async () => {
    const { ctx, replies } = studio();
    const old = syncSinglePageRender(ctx);
    set(ctx, { currentPage: 2 });
    const current = syncSinglePageRender(ctx);
    replies[0].reject(new Error('old failure'));
    await old;
    expect(get(ctx).errorText).toBeNull();
    replies[1].reject(new Error('Page 2 is out of range'));
    await current;
    expect(get(ctx)).toMatchObject({
      renderedPage: null,
      renderError: 'Page 2 is out of range',
      errorText: 'PDFium render error: Page 2 is out of range',
    });
  });

  it('a page of the old document failing while another opens is no error of either', async () => {
    const opened = deferred<ReturnType<typeof session>>();
    const { ctx, replies } = studio({ open_document: () => opened.promise });
    set(ctx, { currentPage: 3 });
    const render = syncSinglePageRender(ctx);
    const open = openPdfPath(ctx, '/home/u/one page.pdf');
    await Promise.resolve();
    // the back end already holds the one-page file when page 3 is drawn
    replies[0].reject(new Error('page index 2 is not below the page count 1'));
    await render;
    opened.resolve(session({ snapshotId: 'one' }, analysis({ pageCount: 1 })));
    await open;
    expect(get(ctx)).toMatchObject({ renderError: null, errorText: null, currentPage: 1 });

    // a failure of the new document's own page is shown
    const again = syncSinglePageRender(ctx);
    replies[1].reject(new Error('Broken page'));
    await again;
    expect(get(ctx)).toMatchObject({ renderError: 'Broken page', errorText: 'PDFium render error: Broken page' });
  });
});
