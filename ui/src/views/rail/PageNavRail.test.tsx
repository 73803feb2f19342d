import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../shell/fakeBridge';
import { renderWithShell } from '../../test/shell';
import type { OutlineEntry, ReadingOrderBlock } from '../../types/analysis';
import type { RenderedPage } from '../../types/session';
import { OUTLINE_CHUNK, PageNavRail } from './PageNavRail';
import { filterOutline, outlineSource } from './outline';
import { ThumbnailLoader } from './thumbnailLoader';
import type { PageNavRailProps } from './types';

const thumb = (page: number): RenderedPage => ({ page, width: 176, height: 228, dataUrl: `data:image/jpeg;base64,p${page}` });

function loaderWith(request: (pages: number[]) => Promise<RenderedPage[]>) {
  const received: number[] = [];
  const loader = new ThumbnailLoader({ request, onThumbnails: (list) => received.push(...list.map((t) => t.page)) });
  return { loader, received };
}

describe('thumbnail loading', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks for pages in ascending batches of at most 16 and never twice while scrolling fast', async () => {
    const batches: number[][] = [];
    const { loader } = loaderWith(async (pages) => {
      batches.push(pages);
      await new Promise((r) => setTimeout(r, 20));
      return pages.map(thumb);
    });
    loader.setDocumentKey('/a.pdf::100');
    // Scrolling through the list: each step brings the next ten cards into range,
    // some cards of the previous step again.
    for (let first = 1; first <= 100; first += 10) {
      for (let p = Math.max(1, first - 3); p < first + 10 && p <= 100; p++) loader.enqueue(p);
      await vi.advanceTimersByTimeAsync(12);
    }
    await vi.advanceTimersByTimeAsync(2000);

    for (const b of batches) {
      expect(b.length).toBeLessThanOrEqual(16);
      expect(b).toEqual([...b].sort((x, y) => x - y));
    }
    const all = batches.flat();
    expect(new Set(all).size).toBe(all.length);
    expect([...all].sort((x, y) => x - y)).toEqual(Array.from({ length: 100 }, (_, i) => i + 1));
  });

  it('gathers for 45 ms before the first call and takes the lowest pages first', async () => {
    const calls: number[][] = [];
    const { loader } = loaderWith(async (pages) => {
      calls.push(pages);
      return pages.map(thumb);
    });
    loader.setDocumentKey('k');
    for (const p of [30, 2, 17, 9, 1, 25, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14]) loader.enqueue(p);
    await vi.advanceTimersByTimeAsync(44);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual([[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 25]]);
    await vi.advanceTimersByTimeAsync(30);
    expect(calls[1]).toEqual([30]);
  });

  it('drops a reply that comes back after the document key changed', async () => {
    const reply = deferred<RenderedPage[]>();
    const { loader, received } = loaderWith(() => reply.promise);
    loader.setDocumentKey('/a.pdf::3');
    loader.enqueue(1);
    await vi.advanceTimersByTimeAsync(45);
    loader.setDocumentKey('/b.pdf::3');
    reply.resolve([thumb(1)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(received).toEqual([]);
    expect(loader.done.size).toBe(0);
  });

  it('asks again for a failed page only when it comes back into range', async () => {
    let fail = true;
    const calls: number[][] = [];
    const { loader, received } = loaderWith(async (pages) => {
      calls.push(pages);
      if (fail) throw new Error('render failed');
      return pages.map(thumb);
    });
    loader.setDocumentKey('k');
    loader.enqueue(4);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual([[4]]);
    expect(loader.inFlight.size).toBe(0);
    fail = false;
    loader.enqueue(4);
    await vi.advanceTimersByTimeAsync(45);
    expect(calls).toEqual([[4], [4]]);
    expect(received).toEqual([4]);
    loader.enqueue(4);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toHaveLength(2);
  });
});

describe('outline', () => {
  const block = (over: Partial<ReadingOrderBlock>): ReadingOrderBlock => ({
    nodeId: 's1',
    parentId: 'root',
    tag: 'P',
    mappedTag: 'P',
    warnings: [],
    ...over,
  });

  it('uses the bookmarks and ignores the headings when there are any', () => {
    const bookmarks: OutlineEntry[] = [{ title: 'Intro', page: 2, depth: 0 }];
    const src = outlineSource(bookmarks, [block({ isHeading: true, headingLevel: 1, textPreview: 'Heading' })]);
    expect(src).toEqual({ entries: bookmarks, derived: false });
  });

  it('derives entries from the headings without bookmarks', () => {
    const src = outlineSource([], [
      block({ isHeading: true, headingLevel: 1, textPreview: '  Syllabus ', page: 1 }),
      block({ isHeading: false, headingLevel: 2, textPreview: 'not a heading' }),
      block({ isHeading: true, headingLevel: 0, textPreview: 'level 0' }),
      block({ isHeading: true, headingLevel: 7, textPreview: '', mappedTag: 'H6', page: 0 }),
      block({ isHeading: true, headingLevel: 2, textPreview: null, mappedTag: '', page: 3 }),
    ]);
    expect(src.derived).toBe(true);
    expect(src.entries).toEqual([
      { title: 'Syllabus', page: 1, depth: 0 },
      { title: 'H6', page: 1, depth: 4 },
      { title: 'Heading', page: 3, depth: 1 },
    ]);
  });

  it.each([
    ['12', ['Page 12', 'Page 112', 'Page 120', 'Chapter 12 notes']],
    ['  CHAPTER ', ['Chapter 12 notes']],
    ['', ['Page 12', 'Page 112', 'Page 120', 'Page 21', 'Chapter 12 notes']],
    ['zzz', []],
  ])('filter %j keeps the entries whose title or page contains it', (text, titles) => {
    const entries: OutlineEntry[] = [
      { title: 'Page 12', page: 12, depth: 0 },
      { title: 'Page 112', page: 112, depth: 0 },
      { title: 'Page 120', page: 120, depth: 0 },
      { title: 'Page 21', page: 21, depth: 0 },
      { title: 'Chapter 12 notes', page: 3, depth: 1 },
    ];
    expect(filterOutline(entries, text).map((e) => e.title)).toEqual(titles);
  });
});

function railProps(over: Partial<PageNavRailProps> = {}): PageNavRailProps {
  const pageCount = over.pageCount ?? 40;
  return {
    docKey: '/doc.pdf::40',
    pageCount,
    pageSizes: [],
    currentPage: 1,
    displayedPages: Array.from({ length: pageCount }, (_, i) => i + 1),
    pageIssueMap: new Map([[3, 2]]),
    scannedPagesSet: new Set([5]),
    issuePagesCount: 1,
    issuesOnly: false,
    onToggleIssuesOnly: vi.fn(),
    outline: [],
    readingOrder: [],
    onJumpPage: vi.fn(),
    onJumpNextIssuePage: vi.fn(),
    ...over,
  };
}

/** A letter page's card: its 144 × 186 box and 32 px around it, 8 px to the next. */
const CARD_STEP = 226;
const LIST_HEIGHT = 1200;
const list = (c: HTMLElement) => c.querySelector<HTMLElement>('.thumb-list')!;
const builtCards = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>('button[data-page]')].map((el) => Number(el.dataset.page));
const focusedCard = () => Number((document.activeElement as HTMLElement | null)?.dataset.page);
const letterPages = (n: number) => Array.from({ length: n }, (_, i) => ({ page: i + 1, widthPt: 612, heightPt: 792 }));

describe('PageNavRail', () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(LIST_HEIGHT);
  });
  afterEach(() => vi.restoreAllMocks());

  it('builds and loads only the cards in or near the view of 5,000 pages, in a list of full height', async () => {
    const props = railProps({ pageCount: 5000, docKey: '/doc.pdf::5000', pageSizes: letterPages(5000) });
    const { bridge, container } = renderWithShell(<PageNavRail {...props} />, {
      render_thumbnails: (args: Record<string, unknown>) => (args.pages as number[]).map(thumb),
    });
    expect(screen.getByRole('list', { name: 'Page thumbnails' }).style.height).toBe(`${5000 * CARD_STEP - 8}px`);
    // the view shows [0, 1200]; 260 px more reach the seventh card
    expect(builtCards(container)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    await waitFor(() => expect(bridge.callsOf('render_thumbnails')).toEqual([{ pages: [1, 2, 3, 4, 5, 6, 7], width: 176 }]));
    expect((await screen.findByAltText('Thumbnail of page 6')).getAttribute('src')).toBe('data:image/jpeg;base64,p6');
    const card2 = screen.getByRole('button', { name: 'Page 2 — No page-level issues' }).parentElement!;
    expect([card2.getAttribute('aria-posinset'), card2.getAttribute('aria-setsize')]).toEqual(['2', '5000']);

    await act(async () => {
      list(container).scrollTop = 2000 * CARD_STEP;
      list(container).dispatchEvent(new Event('scroll'));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    });
    // the current page's card stays built
    expect(builtCards(container)).toEqual([1, 1999, 2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007]);
    await waitFor(() => expect(bridge.callsOf('render_thumbnails')).toHaveLength(2));
    expect(bridge.callsOf('render_thumbnails')[1]).toEqual({ pages: [1999, 2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007], width: 176 });
  });

  it("builds a far current page's card and scrolls it into view", () => {
    const props = railProps({ pageCount: 5000, pageSizes: letterPages(5000) });
    const { container, rerenderWith } = renderWithShell(<PageNavRail {...props} />);
    rerenderWith(<PageNavRail {...props} currentPage={3000} />);
    // scrolled no further than needed: the card's bottom at the view's bottom
    expect(list(container).scrollTop).toBe(2999 * CARD_STEP + 218 - LIST_HEIGHT);
    expect(screen.getByRole('button', { name: 'Page 3000 — No page-level issues' }).getAttribute('aria-current')).toBe('page');
  });

  it('moves the focus from card to card with the arrows, Home and End, building the cards it reaches', () => {
    const props = railProps({ pageCount: 5000, pageSizes: letterPages(5000), currentPage: 2 });
    const { container } = renderWithShell(<PageNavRail {...props} />);
    // one tab stop: the current page's card
    const stops = [...container.querySelectorAll<HTMLElement>('button[data-page]')].filter((b) => b.tabIndex === 0);
    expect(stops.map((b) => b.dataset.page)).toEqual(['2']);
    act(() => stops[0].focus());
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    press('ArrowDown');
    expect(focusedCard()).toBe(3);
    press('End');
    expect(focusedCard()).toBe(5000);
    expect(list(container).scrollTop).toBe(5000 * CARD_STEP - 8 - LIST_HEIGHT);
    press('ArrowUp');
    expect(focusedCard()).toBe(4999);
    expect((document.activeElement as HTMLElement).tabIndex).toBe(0);
    press('Home');
    expect(focusedCard()).toBe(1);
    expect(list(container).scrollTop).toBe(0);
    press('ArrowLeft');
    expect(focusedCard()).toBe(1);
    // moving the focus jumps nowhere; activating the card does
    expect(props.onJumpPage).not.toHaveBeenCalled();
    fireEvent.click(document.activeElement!);
    expect(props.onJumpPage).toHaveBeenCalledWith(1);
  });

  it('labels each card with its issues, scan state or cleanliness and marks the current page', () => {
    renderWithShell(<PageNavRail {...railProps({ currentPage: 3 })} />);
    const issue = screen.getByRole('button', { name: 'Page 3 — 2 issue(s)' });
    expect(issue.getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Page 5 — No page-level issues' }).textContent).toContain('Scan');
    expect(screen.getByRole('button', { name: 'Page 4 — No page-level issues' }).querySelector('[aria-label="Clean"]')).not.toBeNull();
  });

  it('shows the clean note and Show All Pages when the issues filter leaves no page', () => {
    const props = railProps({ issuesOnly: true, displayedPages: [], issuePagesCount: 0, pageIssueMap: new Map() });
    renderWithShell(<PageNavRail {...props} />);
    expect(screen.getByText('No page-level issues')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Next Issue Page/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show All Pages' }));
    expect(props.onToggleIssuesOnly).toHaveBeenCalledWith(false);
  });

  it('switches tabs with the arrow keys and filters the outline', () => {
    const props = railProps({
      outline: [
        { title: 'Welcome', page: 1, depth: 0 },
        { title: 'Grading', page: 3, depth: 2 },
      ],
    });
    renderWithShell(<PageNavRail {...props} />);
    const pagesTab = screen.getByRole('tab', { name: /Pages/ });
    pagesTab.focus();
    fireEvent.keyDown(pagesTab, { key: 'ArrowRight' });
    const outlineTab = screen.getByRole('tab', { name: /Outline/ });
    expect(outlineTab.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(outlineTab);

    const grading = screen.getByRole('button', { name: 'Grading Page has issues 3' });
    expect(grading.title).toBe('Grading (Page 3)');
    expect(grading.style.paddingLeft).toBe('30px');
    expect(grading.querySelector('[aria-label="Page has issues"]')).not.toBeNull();
    fireEvent.click(grading);
    expect(props.onJumpPage).toHaveBeenCalledWith(3);

    fireEvent.change(screen.getByRole('textbox', { name: 'Filter outline bookmarks' }), { target: { value: 'nothing' } });
    expect(screen.getByText('No Matching Entries')).toBeTruthy();
    fireEvent.keyDown(outlineTab, { key: 'Home' });
    expect(screen.getByRole('tab', { name: /Pages/ }).getAttribute('aria-selected')).toBe('true');
  });

  it("builds a long outline a chunk at a time, at once up to the current page's entry, which is scrolled to", () => {
    const outline = Array.from({ length: 5000 }, (_, i) => ({ title: `Section ${i + 1}`, page: i + 1, depth: 0 }));
    const scrolled: Element[] = [];
    const scrollIntoView = HTMLElement.prototype.scrollIntoView;
    // (jsdom has no scrollIntoView)
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      scrolled.push(this);
    };
    try {
      const props = railProps({ pageCount: 5000, pageSizes: letterPages(5000), outline });
      const { container, rerenderWith } = renderWithShell(<PageNavRail {...props} />);
      fireEvent.click(screen.getByRole('tab', { name: /Outline/ }));
      const rows = () => container.querySelectorAll('.outline-row');
      expect(rows()).toHaveLength(OUTLINE_CHUNK);
      fireEvent.click(container.querySelector('button.show-more')!);
      expect(rows()).toHaveLength(2 * OUTLINE_CHUNK);
      expect(document.activeElement).toBe(rows()[OUTLINE_CHUNK]);

      rerenderWith(<PageNavRail {...props} currentPage={3000} />);
      expect(rows()).toHaveLength(Math.ceil(3000 / OUTLINE_CHUNK) * OUTLINE_CHUNK);
      expect(scrolled.at(-1)).toBe(rows()[2999]);
      expect(rows()[2999].getAttribute('aria-current')).toBe('true');
    } finally {
      HTMLElement.prototype.scrollIntoView = scrollIntoView;
    }
  });
});
