import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stackLayout } from '../../components/virtualStack';
import { type Deferred, deferred } from '../../shell/fakeBridge';
import { renderWithShell } from '../../test/shell';
import type { CanvasOverlay } from '../../state/overlays';
import type { PageSizeEntry } from '../../types/analysis';
import type { RenderedPage } from '../../types/session';
import { JUMP_PAUSE_MS, ScrollCanvas } from './ScrollCanvas';
import { DEFAULT_RATIO, knownRatios, learntRatio, pageRatios } from './layout';
import { MAX_CACHED_PAGES, PageRenderQueue, pagesToEvict, renderOrder } from './renderQueue';
import { pageAtReferenceLine, pageInView } from './tracking';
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

describe('page heights before the pages are built', () => {
  const known = knownRatios([
    { page: 2, widthPt: 600, heightPt: 900 },
    { page: 6, widthPt: 800, heightPt: 400 },
    { page: 9, widthPt: 0, heightPt: 400 }, // unusable: as if missing
  ]);

  it.each([
    // page, learnt ratios, ratio
    [2, new Map(), 1.5],
    [3, new Map(), 1.5], // nearest known: page 2
    [4, new Map(), 1.5], // 2 and 6 equally far: the one before
    [5, new Map(), 0.5],
    [1, new Map(), 1.5], // nothing before: the next known page
    [12, new Map(), 0.5],
    [2, new Map([[2, 1.25]]), 1.25], // a rendered page's own proportions win
    [8, new Map([[9, 2]]), 2], // and count as known for its neighbours
  ])('page %i with learnt %j is %f high per unit of width', (page, learnt, ratio) => {
    expect(pageRatios([page], known, learnt)[0]).toBeCloseTo(ratio, 6);
  });

  it('takes US Letter when no page size is known', () => {
    expect([...pageRatios([1, 2], new Map(), new Map())]).toEqual([DEFAULT_RATIO, DEFAULT_RATIO]);
  });

  it.each([
    // image width × height, known ratio, learnt
    [860, 1113, 792 / 612, null], // the known size, rounded to pixels
    [860, 664, 792 / 612, 664 / 860], // a landscape page the reply called portrait
    [860, 1113, undefined, 1113 / 860], // no size in the reply
    [0, 0, undefined, null], // an empty image tells nothing
  ])('an image %i × %i against %s learns %s', (width, height, knownRatio, ratio) => {
    const learnt = learntRatio({ page: 1, width, height, dataUrl: '' }, knownRatio);
    if (ratio === null) expect(learnt).toBeNull();
    else expect(learnt).toBeCloseTo(ratio, 9);
  });

  it('reads the page at the reference line from the stack layout alone', () => {
    const l = stackLayout([1000, 1000, 1000], 0);
    expect(pageInView(l, [4, 7, 9], 1200, 800)).toBe(7);
    expect(pageInView(l, [4, 7, 9], 5000, 800)).toBeNull();
  });
});

function scrollProps(over: Partial<ScrollCanvasProps> = {}): ScrollCanvasProps {
  const pageCount = over.pageCount ?? 200;
  return {
    docKey: `/doc.pdf::${pageCount}`,
    displayName: 'doc.pdf',
    pageCount,
    displayedPages: range(1, pageCount),
    pageSizes: letterPages(pageCount),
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
    onPageShown: vi.fn(),
    ...over,
  };
}

const letterPages = (n: number): PageSizeEntry[] => range(1, n).map((page) => ({ page, widthPt: 612, heightPt: 792 }));
/** A letter page at 100 %: a 20 px head line, 6 px below it, an 890 px frame, 18 px to the next page. */
const PAGE_STEP = 934;
const VIEW_HEIGHT = 800;
const renderAll = { render_page: (a: Record<string, unknown>) => image(a.page as number, a.width as number) };

const viewport = (c: HTMLElement) => c.querySelector<HTMLElement>('.scroll-viewport')!;
const builtPages = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('[role="listitem"]')].map((el) => Number(el.dataset.page));
const renderedPages = (calls: Record<string, unknown>[]) => calls.map((c) => c.page);

/** Scrolls the viewport and lets the next frame read it. */
async function scrollTo(c: HTMLElement, top: number) {
  await act(async () => {
    const vp = viewport(c);
    vp.scrollTop = top;
    vp.dispatchEvent(new Event('scroll'));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  });
}

describe('ScrollCanvas', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW_HEIGHT);
  });
  afterEach(() => vi.restoreAllMocks());

  it('builds only the pages in or near the view of a 5,000-page stack that keeps its full height', async () => {
    const props = scrollProps({ pageCount: 5000 });
    const { bridge, container } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    const list = screen.getByRole('list', { name: 'Pages of doc.pdf' });
    expect(list.style.height).toBe(`${5000 * PAGE_STEP - 18}px`);
    // the view shows [0, 800]; 650 px more on both sides reach page 2
    expect(builtPages(container)).toEqual([1, 2]);
    await waitFor(() => expect(renderedPages(bridge.callsOf('render_page'))).toEqual([1, 2]));
    const page2 = screen.getByRole('listitem', { name: 'Page 2' });
    expect([page2.getAttribute('aria-posinset'), page2.getAttribute('aria-setsize')]).toEqual(['2', '5000']);
    expect(page2.style.top).toBe(`${PAGE_STEP}px`);

    // scrolled to the middle: the pages there are built and rendered, the current page stays built
    await scrollTo(container, 2_000_000);
    expect(builtPages(container)).toEqual([1, 2141, 2142, 2143]);
    await waitFor(() => expect(renderedPages(bridge.callsOf('render_page'))).toEqual([1, 2, 2141, 2142, 2143]));
    expect(screen.getByAltText('Page 2142 of doc.pdf')).toBeTruthy();
    // page 2142 holds the reference line (220 px below the view's top)
    expect(props.onVisiblePageChange).toHaveBeenLastCalledWith(2142);

    // the end of the stack
    await scrollTo(container, 5000 * PAGE_STEP - 18 - VIEW_HEIGHT);
    expect(builtPages(container)).toEqual([1, 4999, 5000]);
  });

  it('renders the current page first, then the built pages nearest it', async () => {
    const { bridge } = renderWithShell(<ScrollCanvas {...scrollProps({ currentPage: 7 })} />, renderAll);
    await waitFor(() => expect(bridge.callsOf('render_page')).toHaveLength(3));
    expect(bridge.callsOf('render_page')).toEqual([
      { page: 7, width: 860 },
      { page: 2, width: 860 },
      { page: 1, width: 860 },
    ]);
    const img = screen.getByAltText('Page 2 of doc.pdf') as HTMLImageElement;
    expect(img.width).toBe(688);
    expect(img.height).toBe(890);
    expect(screen.queryByText('Rendering Page 3…')).toBeNull(); // not built at all
  });

  it.each([
    // from the top to a far page, and back to a near one
    [4000, 0],
    [3, 0],
    [5000, 2_000_000],
  ])('a jump to page %i from %i scrolls its top into view and builds and renders it', async (page, from) => {
    const props = scrollProps({ pageCount: 5000 });
    const { bridge, container, rerenderWith } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    await scrollTo(container, from);
    rerenderWith(<ScrollCanvas {...props} currentPage={page} jumpToken={1} />);
    expect(viewport(container).scrollTop).toBe((page - 1) * PAGE_STEP);
    expect(builtPages(container)).toContain(page);
    await waitFor(() => expect(screen.getByAltText(`Page ${page} of doc.pdf`)).toBeTruthy());
    expect(renderedPages(bridge.callsOf('render_page'))).toContain(page);
    expect(screen.getByRole('listitem', { name: `Page ${page}` }).getAttribute('aria-current')).toBe('page');
    // the jump itself is no scroll that makes another page current
    expect(props.onVisiblePageChange).not.toHaveBeenCalledWith(page - 1);
  });

  // The stack is 4999 pages and 500 px high here: a view of 800 px cannot bring page 5000's top to the top.
  const SCROLL_HEIGHT = 4999 * PAGE_STEP + 500;
  it.each([
    // jump target, where the view rests during the pause, page made current after it
    [5000, SCROLL_HEIGHT - VIEW_HEIGHT, null], // as far as the jump could go: the jump's page stays current
    [4000, 4002 * PAGE_STEP, 4003], // scrolled on by the reader
  ])('after a jump to page %i, the view resting at %i during the pause makes page %s current', async (target, rest, page) => {
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(SCROLL_HEIGHT);
    const props = scrollProps({ pageCount: 5000 });
    const { container, rerenderWith } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    rerenderWith(<ScrollCanvas {...props} currentPage={target} jumpToken={1} />);
    await scrollTo(container, rest);
    expect(props.onVisiblePageChange).not.toHaveBeenCalled();
    await act(() => new Promise((r) => setTimeout(r, JUMP_PAUSE_MS + 50)));
    await act(() => new Promise((r) => requestAnimationFrame(r)));
    if (page === null) expect(props.onVisiblePageChange).not.toHaveBeenCalled();
    else expect(props.onVisiblePageChange).toHaveBeenCalledWith(page);
  });

  it('corrects the estimated height of a page once rendered without moving the view', async () => {
    // page 3's size is missing: estimated as its neighbours (letter), it renders landscape
    const sizes = letterPages(200).filter((s) => s.page !== 3);
    const props = scrollProps({ pageSizes: sizes, currentPage: 3 });
    const { container } = renderWithShell(<ScrollCanvas {...props} />, {
      render_page: (a: Record<string, unknown>) => {
        const page = a.page as number;
        const width = a.width as number;
        return page === 3 ? { ...image(page, width), height: Math.round((width * 612) / 792) } : image(page, width);
      },
    });
    const list = screen.getByRole('list', { name: 'Pages of doc.pdf' });
    const heightBefore = parseFloat(list.style.height);
    await scrollTo(container, 9 * PAGE_STEP + 100);
    const page10Offset = () => parseFloat(screen.getByRole('listitem', { name: 'Page 10' }).style.top) - viewport(container).scrollTop;
    expect(page10Offset()).toBe(-100);
    await waitFor(() => expect(screen.getByAltText('Page 3 of doc.pdf')).toBeTruthy());
    // 688 px wide: 890 px high as a letter page, 532 px as a landscape one
    await waitFor(() => expect(parseFloat(list.style.height)).toBe(heightBefore - 358));
    expect((screen.getByAltText('Page 3 of doc.pdf') as HTMLImageElement).height).toBe(532);
    expect(page10Offset()).toBe(-100);
  });

  it('corrects a page height without taking back a scroll that its frame has not read yet', async () => {
    // page 3's size is missing: estimated as its neighbours (letter), it renders landscape
    const sizes = letterPages(200).filter((s) => s.page !== 3);
    const page3 = deferred<RenderedPage>();
    const props = scrollProps({ pageSizes: sizes, currentPage: 3 });
    const { container } = renderWithShell(<ScrollCanvas {...props} />, {
      render_page: (a: Record<string, unknown>) => (a.page === 3 ? page3.promise : image(a.page as number, a.width as number)),
    });
    await scrollTo(container, 9 * PAGE_STEP + 100);
    const page10Offset = () => parseFloat(screen.getByRole('listitem', { name: 'Page 10' }).style.top) - viewport(container).scrollTop;
    expect(page10Offset()).toBe(-100);
    // the reader scrolls on by 200 px; page 3's image arrives before the scroll is read
    await act(async () => {
      viewport(container).scrollTop = 9 * PAGE_STEP + 300;
      page3.resolve({ ...image(3, 860), height: Math.round((860 * 612) / 792) });
      await page3.promise;
    });
    await waitFor(() => expect(screen.getByAltText('Page 3 of doc.pdf')).toBeTruthy());
    expect(page10Offset()).toBe(-300);
  });

  it('keeps the current page at the reference line when the zoom changes', async () => {
    const props = scrollProps({ currentPage: 50 });
    const { container, rerenderWith } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    await scrollTo(container, 49 * PAGE_STEP);
    rerenderWith(<ScrollCanvas {...props} zoomWidth={1720} />);
    // 1376 px wide: 26 + 1781 px per page, 18 between; the line lay 220 px into page 50 (of 916)
    const pageHeight = 26 + 1781;
    expect(viewport(container).scrollTop).toBeCloseTo(49 * (pageHeight + 18) + (220 * pageHeight) / 916 - 220, 6);
    expect(builtPages(container)).toContain(50);
  });

  it('keeps the page that holds the focus built while it is scrolled away', async () => {
    const box: CanvasOverlay = { id: 's1', label: 'P 1', kind: 'zone', normBox: [0.1, 0.1, 0.5, 0.2] };
    const props = scrollProps({ currentPage: 5, overlaysByPage: new Map([[1, [box]]]) });
    const { container } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    const button = await screen.findByRole('button', { name: 'P 1' });
    act(() => button.focus());
    await scrollTo(container, 100 * PAGE_STEP);
    expect(builtPages(container)).toEqual([1, 5, 100, 101, 102]);
    expect(document.activeElement).toBe(button);
    act(() => button.blur());
    await scrollTo(container, 100 * PAGE_STEP + 10);
    expect(builtPages(container)).toEqual([5, 100, 101, 102]);
  });

  it('shows each page with its number, issue pill and selection handlers, and reports the painted page', async () => {
    const props = scrollProps({ currentPage: 1 });
    renderWithShell(<ScrollCanvas {...props} />, renderAll);
    const page2 = screen.getByRole('listitem', { name: 'Page 2' });
    expect(page2.textContent).toContain('Page 2 / 200');
    expect(page2.textContent).toContain('3 issues');
    expect(screen.getByRole('listitem', { name: 'Page 1' }).textContent).toContain('Clean');
    fireEvent.click(page2);
    expect(props.onSelectPage).toHaveBeenCalledWith(2);
    expect(props.onClearSelection).toHaveBeenCalled();
    expect(props.onPageShown).not.toHaveBeenCalled();
    fireEvent.load(await screen.findByAltText('Page 1 of doc.pdf'));
    expect(props.onPageShown).toHaveBeenCalled();
  });

  it('builds the boxes of a page once it is rendered, not for every page of the document', async () => {
    const box = (page: number): CanvasOverlay => ({ id: `s${page}`, label: `P ${page}`, kind: 'zone', normBox: [0.1, 0.1, 0.5, 0.2] });
    const overlaysByPage = new Map(range(1, 200).map((p) => [p, [box(p)]]));
    const props = scrollProps({ overlaysByPage });
    const { container } = renderWithShell(<ScrollCanvas {...props} />, renderAll);
    await waitFor(() => expect(screen.getByAltText('Page 2 of doc.pdf')).toBeTruthy());
    const layers = () => [...container.querySelectorAll('[role="toolbar"]')].map((l) => l.getAttribute('aria-label'));
    expect(layers()).toEqual(['Interactive structure overlays for page 1', 'Interactive structure overlays for page 2']);
    // a page coming into view gets its boxes with its image
    await scrollTo(container, 149 * PAGE_STEP);
    await waitFor(() => expect(layers()).toContain('Interactive structure overlays for page 150'));
    fireEvent.click(screen.getByRole('button', { name: 'P 150' }));
    expect(props.onSelectOverlay).toHaveBeenCalledWith('s150', 150, undefined);
  });

  it('names the page in the render error, which also ends the wait for the first page', async () => {
    const props = scrollProps({ renderTicket: () => () => true });
    renderWithShell(<ScrollCanvas {...props} />, {
      render_page: () => {
        throw new Error('PDFium could not load page');
      },
    });
    await waitFor(() => expect(props.onRenderError).toHaveBeenCalledWith('PDFium render error (p.1): PDFium could not load page'));
    expect(props.onPageShown).toHaveBeenCalled();
    expect(screen.getByText('Rendering Page 1…')).toBeTruthy();
  });

  it('reports no failure of a page asked for while another document was being opened', async () => {
    const props = scrollProps({ renderTicket: () => () => false });
    const { bridge } = renderWithShell(<ScrollCanvas {...props} />, {
      render_page: () => {
        throw new Error('page index 2 is not below the page count 1');
      },
    });
    await waitFor(() => expect(bridge.callsOf('render_page').length).toBeGreaterThan(0));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(props.onRenderError).not.toHaveBeenCalled();
  });

  // The app around the view: the current page is state that the view's reports set.
  function CurrentPageHost(p: { initial: ScrollCanvasProps; jumps?: number; log: number[] }) {
    const [current, setCurrent] = useState(p.initial.currentPage);
    const set = (page: number) => {
      p.log.push(page);
      setCurrent(page);
    };
    return (
      <ScrollCanvas
        {...p.initial}
        currentPage={current}
        jumpToken={p.jumps ?? 0}
        onVisiblePageChange={set}
        onSelectPage={set}
        onSelectOverlay={(_id, page) => set(page)}
      />
    );
  }

  const zone = (page: number): CanvasOverlay => ({ id: `z${page}`, label: `Zone of page ${page}`, kind: 'zone', normBox: [0.1, 0.6, 0.5, 0.2] });
  // The view's top 500 px into page 1: page 2 shows below, the reference line (220 px down) lies in page 1.
  const INTO_PAGE_1 = 500;

  it.each([
    // what is clicked, and when: before the frame that reads the scroll, or while a jump's pause holds the reading back
    ['a box', 'before the frame that reads the scroll', false],
    ['a box', 'during the pause after a jump', true],
    ['the page', 'before the frame that reads the scroll', false],
  ])('%s of page 2 clicked %s keeps page 2 current though the view shows page 1 at its line', async (target, _, duringPause) => {
    const log: number[] = [];
    const initial = scrollProps({ pageCount: 3, overlaysByPage: new Map([[2, [zone(2)]]]) });
    const { container, rerenderWith } = renderWithShell(<CurrentPageHost initial={initial} log={log} />, renderAll);
    const box = await screen.findByRole('button', { name: 'Zone of page 2' });
    if (duringPause) rerenderWith(<CurrentPageHost initial={initial} jumps={1} log={log} />);
    act(() => {
      // the box is brought into view: the scroll is read at the next frame, or once the pause is over
      viewport(container).scrollTop = INTO_PAGE_1;
      viewport(container).dispatchEvent(new Event('scroll'));
      // and clicked before that
      fireEvent.click(target === 'a box' ? box : screen.getByRole('listitem', { name: 'Page 2' }));
    });
    expect(log).toEqual([2]);
    await act(() => new Promise((r) => setTimeout(r, duringPause ? JUMP_PAUSE_MS + 50 : 0)));
    await act(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    expect(log).toEqual([2]);
    expect(screen.getByRole('listitem', { name: 'Page 2' }).getAttribute('aria-current')).toBe('page');

    // the reader scrolls on: the page at the line is current again
    await scrollTo(container, PAGE_STEP * 2);
    expect(log).toEqual([2, 3]);
  });

  it('says so when the filter leaves no page', () => {
    renderWithShell(<ScrollCanvas {...scrollProps({ displayedPages: [] })} />);
    expect(screen.getByText('No pages match the current filter.')).toBeTruthy();
  });
});
