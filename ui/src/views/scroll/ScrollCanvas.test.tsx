import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type Deferred, deferred } from '../../shell/fakeBridge';
import { FakeIntersectionObserver, installIntersectionObserver } from '../../test/intersection';
import { renderWithShell } from '../../test/shell';
import type { CanvasOverlay } from '../../state/overlays';
import type { RenderedPage } from '../../types/session';
import { ScrollCanvas } from './ScrollCanvas';
import { MAX_CACHED_PAGES, PageRenderQueue, pagesToEvict, renderOrder } from './renderQueue';
import { pageAtReferenceLine } from './tracking';
import type { ScrollCanvasProps } from './types';

const image = (page: number, width = 860): RenderedPage => ({ page, width, height: Math.round(width * 1.294), dataUrl: `data:image/png;base64,${page}` });
const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

describe('eviction order', () => {
  it.each([
    // cached, current, just rendered, dropped
    [range(1, 22), 1, 22, []],
    [range(1, 23), 23, 23, [1]],
    [range(1, 24), 1, 24, [23]],
    [range(1, 23), 12, 23, [1]], // 1 and 23 are equally far: the lower page goes
    [range(1, 23), 1, 23, []], // the farthest is the page just rendered: kept, not replaced
    [range(1, 24), 24, 1, [2]], // 1 and 2 are the farthest; 1 was just rendered and stays
    [range(10, 33), 10, 33, [32]], // 33 just rendered is skipped, 32 goes; nothing takes its place
  ])('cached %j around page %i after rendering %i drops %j', (cached, current, just, dropped) => {
    expect(pagesToEvict(cached, current, just)).toEqual(dropped);
  });

  it('keeps at most 22 + the current and the just-rendered page', () => {
    const cached = range(1, 24);
    // current 1 and just rendered 24: the two farthest (23, 24) are asked for; 24 is skipped.
    expect(cached.length - pagesToEvict(cached, 1, 24).length).toBe(23);
    // current page at the far end too: it is never dropped either.
    expect(pagesToEvict([...range(1, 22), 40, 41], 40, 41)).toEqual([1, 2]);
  });

  it('renders the nearest pending page first, ties by enqueue order', () => {
    expect(renderOrder([9, 3, 7, 5, 4], 5)).toEqual([5, 4, 3, 7, 9]);
    expect(renderOrder([6, 4], 5)).toEqual([6, 4]);
  });
});

interface Harness {
  queue: PageRenderQueue;
  calls: { page: number; width: number }[];
  replies: Deferred<RenderedPage>[];
  errors: string[];
  sizes: number[];
  state: { current: number; zoom: number };
}

function harness(autoReply: boolean): Harness {
  const h: Harness = {
    calls: [],
    replies: [],
    errors: [],
    sizes: [],
    state: { current: 1, zoom: 860 },
    queue: null as unknown as PageRenderQueue,
  };
  h.queue = new PageRenderQueue({
    render: (page, width) => {
      h.calls.push({ page, width });
      if (autoReply) return Promise.resolve(image(page, width));
      const d = deferred<RenderedPage>();
      h.replies.push(d);
      return d.promise;
    },
    currentPage: () => h.state.current,
    zoomWidth: () => h.state.zoom,
    onImagesChange: (m) => h.sizes.push(m.size),
    onRenderError: (page, e) => h.errors.push(`p.${page}: ${(e as Error).message}`),
  });
  h.queue.setCacheKey('/doc.pdf::200::860');
  return h;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('page render queue', () => {
  it('scrolling from page 1 to 30 never holds more than 22 images and drops the farthest first', async () => {
    const h = harness(true);
    for (let current = 1; current <= 30; current++) {
      h.state.current = current;
      for (const p of range(Math.max(1, current - 2), current + 3)) h.queue.enqueue(p);
      await settle();
    }
    expect(Math.max(...h.sizes)).toBeLessThanOrEqual(MAX_CACHED_PAGES);
    const held = [...h.queue.images.keys()].sort((a, b) => a - b);
    expect(held).toEqual(range(12, 33));
    expect([...h.queue.rendered].sort((a, b) => a - b)).toEqual(held);
    // one call per page: nothing was rendered twice
    expect(h.calls.map((c) => c.page)).toEqual(range(1, 33));
  });

  it('renders one page at a time, always the pending page nearest the current page', async () => {
    const h = harness(false);
    h.state.current = 10;
    h.queue.enqueue(10);
    for (const p of [14, 3, 11, 9, 12]) h.queue.enqueue(p);
    expect(h.calls.map((c) => c.page)).toEqual([10]);
    h.state.current = 13; // the reader scrolled meanwhile
    h.replies[0].resolve(image(10));
    await settle();
    // 14 and 12 are both one page away: 14 was enqueued first
    expect(h.calls.map((c) => c.page)).toEqual([10, 14]);
    h.replies[1].resolve(image(14));
    await settle();
    expect(h.calls.map((c) => c.page)).toEqual([10, 14, 12]);
  });

  it('drops a reply that arrives after the zoom changed and renders again at the new width', async () => {
    const h = harness(false);
    h.queue.enqueue(1);
    h.queue.setCacheKey('/doc.pdf::200::1000');
    h.state.zoom = 1000;
    h.queue.enqueue(1);
    h.replies[0].resolve(image(1, 860));
    await settle();
    expect(h.queue.rendered.has(1)).toBe(false);
    expect(h.queue.images.size).toBe(0);
    expect(h.calls).toEqual([
      { page: 1, width: 860 },
      { page: 1, width: 1000 },
    ]);
    h.replies[1].resolve(image(1, 1000));
    await settle();
    expect(h.queue.images.get(1)?.width).toBe(1000);
  });

  it('reports a failed page and renders it again when it comes back into range', async () => {
    const h = harness(false);
    h.queue.enqueue(3);
    h.replies[0].reject(new Error('bitmap too large'));
    await settle();
    expect(h.errors).toEqual(['p.3: bitmap too large']);
    expect(h.queue.has(3)).toBe(false);
    h.queue.enqueue(3);
    expect(h.calls.map((c) => c.page)).toEqual([3, 3]);
  });

  it('stores nothing and reports nothing once the view is gone', async () => {
    const h = harness(false);
    h.queue.enqueue(2);
    h.queue.setMounted(false);
    h.replies[0].reject(new Error('late'));
    await settle();
    expect(h.errors).toEqual([]);
  });
});

describe('current page while scrolling', () => {
  const items = [
    { page: 1, top: 0, bottom: 1000 },
    { page: 2, top: 1000, bottom: 2000 },
    { page: 3, top: 2000, bottom: 3000 },
  ];
  it.each([
    // viewport top, bottom (height 800: line 220 below the top)
    [0, 800, 1],
    [1200, 2000, 2],
    [2300, 3100, 3],
    [1780, 2580, 2], // line at 2000: centre of 2 (1500) and 3 (2500) equally far, the upper wins
    [5000, 5800, null],
  ])('viewport %i–%i reads page %s', (top, bottom, page) => {
    expect(pageAtReferenceLine(items, top, bottom)).toBe(page);
  });

  it('puts the line at 35 % of a short viewport', () => {
    // height 400: line at 140; page 1's centre (500) is 360 away, page 2's (1500) 640
    expect(pageAtReferenceLine(items, 700, 1100)).toBe(1);
    expect(pageAtReferenceLine(items, 900, 1300)).toBe(2);
  });
});

function scrollProps(over: Partial<ScrollCanvasProps> = {}): ScrollCanvasProps {
  return {
    docKey: '/doc.pdf::200',
    displayName: 'doc.pdf',
    pageCount: 200,
    displayedPages: range(1, 200),
    pageSizes: [],
    zoomWidth: 860,
    currentPage: 1,
    jumpToken: 0,
    pageIssueMap: new Map([[2, 3]]),
    overlaysByPage: new Map(),
    selectedNodeId: null,
    onVisiblePageChange: vi.fn(),
    onSelectPage: vi.fn(),
    onSelectOverlay: vi.fn(),
    onClearSelection: vi.fn(),
    onRenderError: vi.fn(),
    ...over,
  };
}

describe('ScrollCanvas', () => {
  beforeEach(() => {
    installIntersectionObserver();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('renders the current page first, then the pages that come within 650 px', async () => {
    const { bridge, container } = renderWithShell(<ScrollCanvas {...scrollProps({ currentPage: 7 })} />, {
      render_page: (a: Record<string, unknown>) => image(a.page as number, a.width as number),
    });
    const io = FakeIntersectionObserver.live();
    expect(io.options.rootMargin).toBe('650px 0px');
    expect(io.options.threshold).toBe(0.01);
    expect(io.targets.size).toBe(200);
    await waitFor(() => expect(screen.getByAltText('Page 7 of doc.pdf')).toBeTruthy());
    const items = [...container.querySelectorAll<HTMLElement>('[data-page]')];
    act(() => io.enter(items.slice(5, 9)));
    await waitFor(() => expect(bridge.callsOf('render_page')).toHaveLength(4));
    expect(bridge.callsOf('render_page')).toEqual([
      { page: 7, width: 860 },
      { page: 6, width: 860 },
      { page: 8, width: 860 },
      { page: 9, width: 860 },
    ]);
    expect(screen.getByText('Rendering Page 10…')).toBeTruthy();
    const img = screen.getByAltText('Page 9 of doc.pdf') as HTMLImageElement;
    expect(img.width).toBe(688);
    expect(img.height).toBe(890);
  });

  it('shows each page with its number, issue pill and selection handlers', () => {
    const props = scrollProps({ currentPage: 1 });
    renderWithShell(<ScrollCanvas {...props} />, { render_page: () => new Promise(() => {}) });
    const page2 = screen.getByRole('listitem', { name: 'Page 2' });
    expect(page2.textContent).toContain('Page 2 / 200');
    expect(page2.textContent).toContain('3 issues');
    expect(screen.getByRole('listitem', { name: 'Page 1' }).textContent).toContain('Clean');
    fireEvent.click(page2);
    expect(props.onSelectPage).toHaveBeenCalledWith(2);
    expect(props.onClearSelection).toHaveBeenCalled();
  });

  it('builds the boxes of a page once it is rendered, not for every page of the document', async () => {
    const box = (page: number): CanvasOverlay => ({ id: `s${page}`, label: `P ${page}`, kind: 'zone', normBox: [0.1, 0.1, 0.5, 0.2] });
    const overlaysByPage = new Map(range(1, 200).map((p) => [p, [box(p)]]));
    const props = scrollProps({ overlaysByPage });
    const { container } = renderWithShell(<ScrollCanvas {...props} />, {
      render_page: (a: Record<string, unknown>) => image(a.page as number, a.width as number),
    });
    await waitFor(() => expect(screen.getByAltText('Page 1 of doc.pdf')).toBeTruthy());
    const layers = () => [...container.querySelectorAll('[role="toolbar"]')].map((l) => l.getAttribute('aria-label'));
    expect(layers()).toEqual(['Interactive structure overlays for page 1']);
    // a page coming into view gets its boxes with its image
    act(() => FakeIntersectionObserver.live().enter([container.querySelector<HTMLElement>('[data-page="150"]')!]));
    await waitFor(() => expect(layers()).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: 'P 150' }));
    expect(props.onSelectOverlay).toHaveBeenCalledWith('s150', 150, undefined);
  });

  it('names the page in the render error', async () => {
    const props = scrollProps();
    renderWithShell(<ScrollCanvas {...props} />, {
      render_page: () => {
        throw new Error('PDFium could not load page');
      },
    });
    await waitFor(() => expect(props.onRenderError).toHaveBeenCalledWith('PDFium render error (p.1): PDFium could not load page'));
    expect(screen.getByText('Rendering Page 1…')).toBeTruthy();
  });

  it('says so when the filter leaves no page', () => {
    renderWithShell(<ScrollCanvas {...scrollProps({ displayedPages: [] })} />);
    expect(screen.getByText('No pages match the current filter.')).toBeTruthy();
  });
});
