import { Check, TriangleAlert } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { scrollBehavior } from '../../components/motion';
import { observePages } from '../../components/observePages';
import { OverlayLayer } from '../../components/OverlayLayer';
import { useShell } from '../../components/ShellContext';
import { errorText } from '../../shell/bridge';
import type { CanvasOverlay } from '../../state/overlays';
import { cssWidth, pageRatio, roundHalfUp } from '../../state/pageNav';
import type { RenderedPage } from '../../types/session';
import { PageRenderQueue } from './renderQueue';
import { type ItemBox, pageAtReferenceLine } from './tracking';
import type { ScrollCanvasProps } from './types';
import './scroll.css';

/** Pages within this distance above and below the viewport are rendered. */
export const SCROLL_OBSERVER_MARGIN = '650px 0px';
/** Scroll tracking rests this long after a jump, while the jump scrolls. */
export const JUMP_PAUSE_MS = 650;

export const renderErrorText = (page: number, error: unknown) => `PDFium render error (p.${page}): ${errorText(error)}`;

export function ScrollCanvas(props: ScrollCanvasProps) {
  const { docKey, displayName, pageCount, displayedPages, zoomWidth, currentPage, pageIssueMap, overlaysByPage } = props;
  const shell = useShell();
  const cacheKey = `${docKey}::${zoomWidth}`;
  const latest = useRef(props);
  latest.current = props;
  const viewportRef = useRef<HTMLDivElement>(null);
  const pauseUntil = useRef(0);
  const [images, setImages] = useState<ReadonlyMap<number, RenderedPage>>(() => new Map());

  const [queue] = useState(
    () =>
      new PageRenderQueue({
        render: (page, width) => shell.command('render_page', { page, width }),
        currentPage: () => latest.current.currentPage,
        zoomWidth: () => latest.current.zoomWidth,
        onImagesChange: (map) => setImages(new Map(map)),
        onRenderError: (page, error) => latest.current.onRenderError(renderErrorText(page, error)),
      }),
  );

  // The effects below run in this order: cache key, mount, observer, jump.
  useEffect(() => {
    queue.setCacheKey(cacheKey);
  }, [queue, cacheKey]);

  useEffect(() => {
    queue.setMounted(true);
    return () => queue.setMounted(false);
  }, [queue]);

  // Pages coming within the margin of the viewport are rendered, the current one first.
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    const pages = latest.current.displayedPages;
    if (pages.length > 0) queue.enqueue(pages.includes(latest.current.currentPage) ? latest.current.currentPage : pages[0]);
    return observePages(viewport, SCROLL_OBSERVER_MARGIN, (page) => queue.enqueue(page));
  }, [queue, cacheKey, displayedPages]);

  // An explicit navigation scrolls the current page to the top.
  const jumpToken = props.jumpToken;
  useEffect(() => {
    const { currentPage: page, displayedPages: pages } = latest.current;
    const viewport = viewportRef.current;
    if (jumpToken === 0 || !viewport || !pages.includes(page)) return;
    pauseUntil.current = performance.now() + JUMP_PAUSE_MS;
    const item = viewport.querySelector<HTMLElement>(`[data-page="${page}"]`);
    if (item && typeof viewport.scrollTo === 'function') {
      const top = item.getBoundingClientRect().top - viewport.getBoundingClientRect().top + viewport.scrollTop;
      viewport.scrollTo({ top, behavior: scrollBehavior() });
    }
    queue.enqueue(page);
  }, [queue, jumpToken]);

  // Scrolling reports the page nearest the reference line, at most once per frame.
  useEffect(() => {
    const viewport = viewportRef.current;
    if (!viewport) return;
    let frame = 0;
    const track = () => {
      frame = 0;
      if (performance.now() < pauseUntil.current) return;
      const page = visiblePage(viewport);
      if (page !== null && page !== latest.current.currentPage) latest.current.onVisiblePageChange(page);
    };
    const onScroll = () => {
      if (frame !== 0 || performance.now() < pauseUntil.current) return;
      frame = requestAnimationFrame(track);
    };
    viewport.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      viewport.removeEventListener('scroll', onScroll);
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);

  const displayWidth = cssWidth(zoomWidth);
  const shown = queue.cacheKey === cacheKey ? images : null;
  // A click on a page that is not the current one selects it.
  const selectPage = useCallback((page: number) => {
    if (page !== latest.current.currentPage) latest.current.onSelectPage(page);
  }, []);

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
        <div className="scroll-stack" role="list" aria-label={`Pages of ${displayName}`}>
          {displayedPages.map((page) => {
            const image = shown?.get(page);
            return (
              <ScrollPage
                key={page}
                page={page}
                pageCount={pageCount}
                displayName={displayName}
                issues={pageIssueMap.get(page) ?? 0}
                image={image}
                displayWidth={displayWidth}
                minHeight={roundHalfUp(displayWidth * pageRatio(props.pageSizes, page))}
                overlays={overlaysByPage.get(page) ?? NO_OVERLAYS}
                active={page === currentPage}
                selectedNodeId={props.selectedNodeId}
                onSelectPage={selectPage}
                onSelectOverlay={props.onSelectOverlay}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}

/** The page at the reference line of a scrolled viewport. */
function visiblePage(viewport: HTMLElement): number | null {
  const top = viewport.scrollTop;
  const bottom = top + viewport.clientHeight;
  const items: ItemBox[] = [];
  for (const el of viewport.querySelectorAll<HTMLElement>('[data-page]')) {
    const itemTop = el.offsetTop;
    if (itemTop >= bottom) break;
    items.push({ page: Number(el.dataset.page), top: itemTop, bottom: itemTop + el.offsetHeight });
  }
  return pageAtReferenceLine(items, top, bottom);
}

const NO_OVERLAYS: CanvasOverlay[] = [];

interface ScrollPageProps {
  page: number;
  pageCount: number;
  displayName: string;
  issues: number;
  image: RenderedPage | undefined;
  displayWidth: number;
  minHeight: number;
  overlays: CanvasOverlay[];
  active: boolean;
  selectedNodeId: string | null;
  onSelectPage(page: number): void;
  onSelectOverlay: ScrollCanvasProps['onSelectOverlay'];
}

/** One page of the stack; drawn again only when its own values change. */
const ScrollPage = memo(function ScrollPage(p: ScrollPageProps) {
  const { page, image, displayWidth, minHeight, issues: n } = p;
  const height = image && image.width > 0 ? roundHalfUp((displayWidth * image.height) / image.width) : minHeight;
  return (
    <div
      role="listitem"
      data-page={page}
      className={`scroll-page${p.active ? ' active' : ''}`}
      aria-label={`Page ${page}`}
      aria-current={p.active ? 'page' : undefined}
      onClick={() => p.onSelectPage(page)}
    >
      <header className="scroll-page-head">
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
      <div className="page-frame scroll-frame" style={{ width: displayWidth, minHeight }}>
        <div className="scroll-sheet" style={{ width: displayWidth, height }}>
          {image ? (
            <img src={image.dataUrl} alt={`Page ${page} of ${p.displayName}`} width={displayWidth} height={height} draggable={false} />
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
