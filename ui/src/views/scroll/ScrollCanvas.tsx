import { Check, TriangleAlert } from 'lucide-react';
import { type FocusEvent, memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { scrollBehavior } from '../../components/motion';
import { OverlayLayer } from '../../components/OverlayLayer';
import { useShell } from '../../components/ShellContext';
import { itemTop, readStackView, stackHeight, useVirtualStack } from '../../components/virtualStack';
import { errorText } from '../../shell/bridge';
import type { CanvasOverlay } from '../../state/overlays';
import { cssWidth } from '../../state/pageNav';
import type { RenderedPage } from '../../types/session';
import { PAGE_HEAD_GAP, PAGE_HEAD_HEIGHT, frameHeight, knownRatios, learntRatio, pageRatios, pageStackLayout } from './layout';
import { PageRenderQueue } from './renderQueue';
import { pageInView, referenceOffset } from './tracking';
import type { ScrollCanvasProps } from './types';
import './scroll.css';

/** Pages within this distance above and below the viewport are built and rendered. */
export const SCROLL_OVERSCAN_PX = 650;
/** Scroll tracking rests this long after a jump, while the jump scrolls. */
export const JUMP_PAUSE_MS = 650;
/** A jump farther than this many view heights scrolls at once rather than smoothly through every page between. */
const SMOOTH_JUMP_VIEWS = 2;

const NOT_OWN_FAILURE = Symbol('failure of a page asked for while another document was opened');

export const renderErrorText = (page: number, error: unknown) => `PDFium render error (p.${page}): ${errorText(error)}`;

const NO_RATIOS: ReadonlyMap<number, number> = new Map();

export function ScrollCanvas(props: ScrollCanvasProps) {
  const { docKey, displayName, pageCount, displayedPages, zoomWidth, currentPage, pageIssueMap, overlaysByPage } = props;
  const shell = useShell();
  const cacheKey = `${docKey}::${zoomWidth}`;
  const latest = useRef(props);
  latest.current = props;
  const viewportRef = useRef<HTMLDivElement>(null);
  const stackRef = useRef<HTMLDivElement>(null);
  const pauseUntil = useRef(0);
  const jumpTarget = useRef<number | null>(null);
  /** Where the last jump leaves the view's top. */
  const jumpLanding = useRef(0);
  /**
   * The page at the reference line when the reader last chose a page by a
   * click: the view's reports leave that choice alone until another page
   * comes to the line.
   */
  const chosenOver = useRef<number | null>(null);
  const [images, setImages] = useState<ReadonlyMap<number, RenderedPage>>(() => new Map());
  const [focusedPage, setFocusedPage] = useState<number | null>(null);

  const [queue] = useState(
    () =>
      new PageRenderQueue({
        render: (page, width) => {
          const own = latest.current.renderTicket?.();
          return shell.command('render_page', { page, width }).catch((error: unknown) => {
            throw own && !own() ? NOT_OWN_FAILURE : error;
          });
        },
        currentPage: () => latest.current.currentPage,
        zoomWidth: () => latest.current.zoomWidth,
        onImagesChange: (map) => setImages(new Map(map)),
        onRenderError: (page, error) => {
          // the document is being replaced: its pages are asked for again
          if (error === NOT_OWN_FAILURE) return;
          latest.current.onRenderError(renderErrorText(page, error));
          latest.current.onPageShown();
        },
      }),
  );

  // The effects below run in this order: cache key, mount, jump, render requests.
  useEffect(() => {
    queue.setCacheKey(cacheKey);
  }, [queue, cacheKey]);

  useEffect(() => {
    queue.setMounted(true);
    return () => queue.setMounted(false);
  }, [queue]);

  const displayWidth = cssWidth(zoomWidth);
  const shown = queue.cacheKey === cacheKey ? images : null;

  // The stack's heights: the document's page sizes, corrected by what the rendered pages show.
  const known = useMemo(() => knownRatios(props.pageSizes), [props.pageSizes]);
  const [learnt, setLearnt] = useState<{ key: string; ratios: ReadonlyMap<number, number> }>(() => ({ key: docKey, ratios: new Map() }));
  const learntRatios = learnt.key === docKey ? learnt.ratios : NO_RATIOS;
  useEffect(() => {
    if (!shown) return;
    let next: Map<number, number> | null = null;
    for (const [page, image] of shown) {
      if (learntRatios.has(page)) continue;
      const r = learntRatio(image, known.get(page));
      if (r === null) continue;
      next ??= new Map(learntRatios);
      next.set(page, r);
    }
    if (next) setLearnt({ key: docKey, ratios: next });
  }, [shown, known, learntRatios, docKey]);
  const ratios = useMemo(() => pageRatios(displayedPages, known, learntRatios), [displayedPages, known, learntRatios]);
  const layout = useMemo(() => pageStackLayout(ratios, displayWidth), [ratios, displayWidth]);
  const latestLayout = useRef(layout);
  latestLayout.current = layout;

  const pinned = useMemo(() => (focusedPage === null ? [currentPage] : [currentPage, focusedPage]), [currentPage, focusedPage]);
  const stack = useVirtualStack({
    viewport: viewportRef,
    stack: stackRef,
    layout,
    keys: displayedPages,
    overscan: SCROLL_OVERSCAN_PX,
    pinned,
    anchorLine: referenceOffset,
    heldKey: () => (performance.now() < pauseUntil.current ? jumpTarget.current : null),
  });
  const stackNow = useRef(stack);
  stackNow.current = stack;

  /** The page at the reference line of the view as it is scrolled now. */
  const pageAtLine = useCallback(() => {
    const viewport = viewportRef.current;
    if (!viewport) return null;
    const view = readStackView(viewport, stackRef.current);
    return pageInView(latestLayout.current, latest.current.displayedPages, view.top, view.height);
  }, []);

  // An explicit navigation scrolls the current page to the top: smoothly when it is near.
  const jumpToken = props.jumpToken;
  useEffect(() => {
    const page = latest.current.currentPage;
    const s = stackNow.current;
    const i = s.indexOf(page);
    if (jumpToken === 0 || i < 0) return;
    chosenOver.current = null;
    pauseUntil.current = performance.now() + JUMP_PAUSE_MS;
    jumpTarget.current = page;
    const distance = Math.abs(itemTop(layout, i) - s.view.top);
    const near = distance <= SMOOTH_JUMP_VIEWS * Math.max(1, s.view.height);
    s.scrollToKey(page, 'start', near ? scrollBehavior() : 'auto');
    const vp = viewportRef.current;
    if (vp) jumpLanding.current = Math.min(s.view.stackTop + itemTop(layout, i), Math.max(0, vp.scrollHeight - vp.clientHeight));
    queue.enqueue(page);
    // the layout is read at the jump only
  }, [queue, jumpToken]);

  // The built pages are rendered, the current one first.
  const built = stack.built;
  useEffect(() => {
    const { currentPage: page, displayedPages: pages } = latest.current;
    if (stackNow.current.indexOf(page) >= 0) queue.enqueue(page);
    for (const i of built) if (i < pages.length) queue.enqueue(pages[i]);
  }, [queue, cacheKey, built, displayedPages]);

  // Scrolling reports the page nearest the reference line, at most once per frame.
  // A scroll read after a click (its frame, or the end of a jump's pause, comes
  // later) finds the page that was at the line when the reader chose another:
  // the choice stands until the view brings a different page to the line.
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    let frame = 0;
    let afterPause: ReturnType<typeof setTimeout> | null = null;
    const track = () => {
      frame = 0;
      if (performance.now() < pauseUntil.current) return;
      const page = pageAtLine();
      if (page === null) return;
      if (chosenOver.current !== null) {
        if (page === chosenOver.current) return;
        chosenOver.current = null;
      }
      if (page !== latest.current.currentPage) latest.current.onVisiblePageChange(page);
    };
    const onScroll = () => {
      const wait = pauseUntil.current - performance.now();
      if (wait > 0) {
        // a scroll during a jump's pause is read once the pause is over
        afterPause ??= setTimeout(() => {
          afterPause = null;
          // unless the view rests where the jump took it
          if (Math.abs(viewport.scrollTop - jumpLanding.current) >= 2) onScroll();
        }, wait + 1);
        return;
      }
      if (frame === 0) frame = requestAnimationFrame(track);
    };
    viewport.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      viewport.removeEventListener('scroll', onScroll);
      if (frame !== 0) cancelAnimationFrame(frame);
      if (afterPause !== null) clearTimeout(afterPause);
    };
  }, [pageAtLine]);
  // A click on a page that is not the current one selects it; a click on a box selects its page too.
  const selectPage = useCallback(
    (page: number) => {
      chosenOver.current = pageAtLine();
      if (page !== latest.current.currentPage) latest.current.onSelectPage(page);
    },
    [pageAtLine],
  );
  const selectOverlay = useCallback<ScrollCanvasProps['onSelectOverlay']>(
    (id, page, tab) => {
      chosenOver.current = pageAtLine();
      latest.current.onSelectOverlay(id, page, tab);
    },
    [pageAtLine],
  );
  // A painted page is reported once its image has loaded, and again while it
  // stays current.
  const painted = useRef({ key: cacheKey, pages: new Set<number>() });
  if (painted.current.key !== cacheKey) painted.current = { key: cacheKey, pages: new Set() };
  const pageShown = useCallback((page: number) => {
    painted.current.pages.add(page);
    latest.current.onPageShown();
  }, []);
  useEffect(() => {
    if (painted.current.pages.has(currentPage) && shown?.has(currentPage)) latest.current.onPageShown();
  });

  // The page holding the focus stays built while it is scrolled away.
  const onFocus = (e: FocusEvent) => setFocusedPage(pageOf(e.target));
  const onBlur = (e: FocusEvent) => {
    if (!stackRef.current?.contains(e.relatedTarget as Node | null)) setFocusedPage(null);
  };

  return (
    <div
      className="scroll-viewport"
      ref={viewportRef}
      role="region"
      aria-label="Continuous page view"
      tabIndex={0}
      onClick={props.onClearSelection}
    >
      {displayedPages.length === 0 ? (
        <p className="scroll-empty" role="status">
          No pages match the current filter.
        </p>
      ) : (
        <div
          className="scroll-stack"
          ref={stackRef}
          role="list"
          aria-label={`Pages of ${displayName}`}
          style={{ height: stackHeight(layout) }}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {built.map((i) => {
            const page = displayedPages[i];
            if (page === undefined) return null;
            return (
              <ScrollPage
                key={page}
                page={page}
                position={i + 1}
                setSize={displayedPages.length}
                top={itemTop(layout, i)}
                pageCount={pageCount}
                displayName={displayName}
                issues={pageIssueMap.get(page) ?? 0}
                image={shown?.get(page)}
                displayWidth={displayWidth}
                frameHeight={frameHeight(displayWidth, ratios[i])}
                overlays={overlaysByPage.get(page) ?? NO_OVERLAYS}
                active={page === currentPage}
                selectedNodeId={props.selectedNodeId}
                onSelectPage={selectPage}
                onSelectOverlay={selectOverlay}
                onShown={pageShown}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}

/** The page whose item holds `el`, or null. */
function pageOf(el: EventTarget | null): number | null {
  const item = el instanceof Element ? el.closest<HTMLElement>('[data-page]') : null;
  const page = Number(item?.dataset.page);
  return Number.isInteger(page) && page > 0 ? page : null;
}

const NO_OVERLAYS: CanvasOverlay[] = [];

interface ScrollPageProps {
  page: number;
  /** Its place among the displayed pages, from 1, and their number. */
  position: number;
  setSize: number;
  /** Where it lies in the stack. */
  top: number;
  pageCount: number;
  displayName: string;
  issues: number;
  image: RenderedPage | undefined;
  displayWidth: number;
  frameHeight: number;
  overlays: CanvasOverlay[];
  active: boolean;
  selectedNodeId: string | null;
  onSelectPage(page: number): void;
  onSelectOverlay: ScrollCanvasProps['onSelectOverlay'];
  onShown(page: number): void;
}

/** One page of the stack; drawn again only when its own values change. */
const ScrollPage = memo(function ScrollPage(p: ScrollPageProps) {
  const { page, image, displayWidth, frameHeight: height, issues: n } = p;
  return (
    <div
      role="listitem"
      data-page={page}
      className={`scroll-page${p.active ? ' active' : ''}`}
      style={{ top: p.top, height: PAGE_HEAD_HEIGHT + PAGE_HEAD_GAP + height, gap: PAGE_HEAD_GAP }}
      aria-label={`Page ${page}`}
      aria-posinset={p.position}
      aria-setsize={p.setSize}
      aria-current={p.active ? 'page' : undefined}
      onClick={() => p.onSelectPage(page)}
    >
      <header className="scroll-page-head" style={{ height: PAGE_HEAD_HEIGHT }}>
        <span className="mono">
          Page {page} / {p.pageCount}
        </span>
        {n > 0 ? (
          <span className="page-pill issues">
            <TriangleAlert size={12} aria-hidden="true" /> {n} {n > 1 ? 'issues' : 'issue'}
          </span>
        ) : (
          <span className="page-pill clean">
            <Check size={12} aria-hidden="true" /> Clean
          </span>
        )}
      </header>
      <div className="page-frame scroll-frame" style={{ width: displayWidth, height }}>
        <div className="scroll-sheet" style={{ width: displayWidth, height }}>
          {image ? (
            <img
              src={image.dataUrl}
              alt={`Page ${page} of ${p.displayName}`}
              width={displayWidth}
              height={height}
              draggable={false}
              onLoad={() => p.onShown(page)}
              onError={() => p.onShown(page)}
            />
          ) : (
            <div className="scroll-placeholder-page">Rendering Page {page}…</div>
          )}
          {/* Boxes go over a rendered page only: thousands of pages far from the view build none. */}
          {image ? (
            <OverlayLayer
              overlays={p.overlays}
              name={`Interactive structure overlays for page ${page}`}
              selectedId={p.overlays.length > 0 ? p.selectedNodeId : null}
              onSelect={(o) => p.onSelectOverlay(o.id, page, o.tab)}
            />
          ) : null}
        </div>
      </div>
    </div>
  );
});
