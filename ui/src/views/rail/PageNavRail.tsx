import { ArrowRight, BookOpen, Check, LayoutGrid, Search, TriangleAlert } from 'lucide-react';
import { type FocusEvent, type KeyboardEvent, memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { scrollBehavior } from '../../components/motion';
import { useShell } from '../../components/ShellContext';
import { ShowMore } from '../../components/ShowMore';
import { tabForKey } from '../../components/tabKeys';
import { useProgressiveList } from '../../components/useProgressiveList';
import { type StackLayout, itemHeight, itemTop, stackHeight, stackLayout, useVirtualStack } from '../../components/virtualStack';
import { RAIL_WIDTH, roundHalfUp } from '../../state/pageNav';
import type { RenderedPage } from '../../types/session';
import { knownRatios, pageRatios } from '../scroll/layout';
import { filterOutline, outlineIndent, outlineSource } from './outline';
import { THUMB_WIDTH, ThumbnailLoader } from './thumbnailLoader';
import type { PageNavRailProps } from './types';
import './rail.css';

type RailTab = 'pages' | 'outline';

/** Outline entries built at a time. */
export const OUTLINE_CHUNK = 200;
const RAIL_TABS: readonly RailTab[] = ['pages', 'outline'];
const ICON = { size: 14, 'aria-hidden': true } as const;

/** Thumbnail cards within this distance of the visible list are built and loaded. */
export const THUMB_OVERSCAN_PX = 260;
/** The width of a card's thumbnail box, and what a card adds around the box (border, padding, foot line). */
export const THUMB_BOX_WIDTH = 144;
export const THUMB_CARD_CHROME = 32;
export const THUMB_GAP = 8;

/** The rail's cards: each its thumbnail box at the page's proportions and its foot line. */
export function thumbLayout(ratios: Float64Array): StackLayout {
  const heights = new Float64Array(ratios.length);
  for (let i = 0; i < ratios.length; i++) heights[i] = THUMB_CARD_CHROME + roundHalfUp(THUMB_BOX_WIDTH * ratios[i]);
  return stackLayout(heights, THUMB_GAP);
}

/** The card a key moves the focus to in the list of `pages`, or null for a key the list does not use. */
export function cardForKey(key: string, pages: readonly number[], from: number): number | null {
  if (pages.length === 0) return null;
  const i = pages.indexOf(from);
  switch (key) {
    case 'ArrowDown':
    case 'ArrowRight':
      return pages[i < 0 ? 0 : Math.min(pages.length - 1, i + 1)];
    case 'ArrowUp':
    case 'ArrowLeft':
      return pages[i < 0 ? 0 : Math.max(0, i - 1)];
    case 'Home':
      return pages[0];
    case 'End':
      return pages[pages.length - 1];
    default:
      return null;
  }
}

export function PageNavRail(props: PageNavRailProps) {
  const { docKey, pageCount, currentPage, displayedPages, pageIssueMap, issuesOnly, outline, readingOrder } = props;
  const shell = useShell();
  const [tab, setTab] = useState<RailTab>('pages');
  const [filterText, setFilterText] = useState('');
  const [thumbs, setThumbs] = useState<{ key: string; byPage: Map<number, RenderedPage> }>(() => ({
    key: docKey,
    byPage: new Map(),
  }));
  const tabRefs = useRef<Record<RailTab, HTMLButtonElement | null>>({ pages: null, outline: null });
  const listRef = useRef<HTMLDivElement>(null);
  const stackRef = useRef<HTMLDivElement>(null);

  const [loader] = useState(
    () =>
      new ThumbnailLoader({
        request: (pages) => shell.command('render_thumbnails', { pages, width: THUMB_WIDTH }),
        onThumbnails: (list) =>
          setThumbs((prev) => {
            const byPage = new Map(prev.byPage);
            for (const t of list) byPage.set(t.page, t);
            return { key: prev.key, byPage };
          }),
      }),
  );

  // A new document key drops every thumbnail and queue.
  const shown = thumbs.key === docKey ? thumbs.byPage : null;
  useEffect(() => {
    loader.setDocumentKey(docKey);
    setThumbs((prev) => (prev.key === docKey ? prev : { key: docKey, byPage: new Map() }));
    return () => loader.dispose();
  }, [docKey, loader]);

  // Only the cards in or near the visible part of the list are built; the
  // current page's card and the focused one wherever they are.
  const known = useMemo(() => knownRatios(props.pageSizes), [props.pageSizes]);
  const layout = useMemo(() => thumbLayout(pageRatios(displayedPages, known, NO_RATIOS)), [displayedPages, known]);
  const [focusedCard, setFocusedCard] = useState<number | null>(null);
  const onList = useMemo(() => new Set(displayedPages), [displayedPages]);
  // The card that Tab reaches: the focused one, else the current page's, else the first.
  const tabStop = focusedCard ?? (onList.has(currentPage) ? currentPage : (displayedPages[0] ?? null));
  const pinned = useMemo(() => (tabStop === null ? [currentPage] : [currentPage, tabStop]), [currentPage, tabStop]);
  const stack = useVirtualStack({ viewport: listRef, stack: stackRef, layout, keys: displayedPages, overscan: THUMB_OVERSCAN_PX, pinned });
  const stackNow = useRef(stack);
  stackNow.current = stack;

  // The built cards ask for their thumbnails.
  const built = stack.built;
  useEffect(() => {
    if (tab !== 'pages') return;
    for (const i of built) if (i < displayedPages.length) loader.enqueue(displayedPages[i]);
  }, [tab, docKey, built, displayedPages, loader]);

  // The current page's card stays in view: scrolled to smoothly when near, at once when far.
  useEffect(() => {
    if (tab !== 'pages') return;
    const s = stackNow.current;
    const i = s.indexOf(currentPage);
    if (i < 0) return;
    const near = Math.abs(itemTop(layout, i) - s.view.top) <= 2 * Math.max(1, s.view.height);
    s.scrollToKey(currentPage, 'nearest', near ? scrollBehavior() : 'auto');
    // the layout is read when the page changes only
  }, [currentPage, tab, issuesOnly]);

  // The arrow keys, Home and End move the focus from card to card (one tab stop for the list).
  const focusAfterBuild = useRef<number | null>(null);
  const onCardKey = (e: KeyboardEvent) => {
    const from = pageOfCard(e.target);
    if (from === null) return;
    const to = cardForKey(e.key, displayedPages, from);
    if (to === null) return;
    e.preventDefault();
    focusAfterBuild.current = to;
    setFocusedCard(to);
    stack.scrollToKey(to, 'nearest');
  };
  useLayoutEffect(() => {
    const page = focusAfterBuild.current;
    if (page === null) return;
    const card = stackRef.current?.querySelector<HTMLElement>(`button[data-page="${page}"]`);
    if (!card) return;
    focusAfterBuild.current = null;
    card.focus({ preventScroll: true });
  });
  const onListFocus = (e: FocusEvent) => setFocusedCard(pageOfCard(e.target));
  const onListBlur = (e: FocusEvent) => {
    if (!stackRef.current?.contains(e.relatedTarget as Node | null)) setFocusedCard(null);
  };

  const source = useMemo(() => outlineSource(outline, readingOrder), [outline, readingOrder]);
  const listed = useMemo(() => filterOutline(source.entries, filterText), [source, filterText]);
  // A long outline (a heading per page and more) is built a chunk at a time, at
  // once up to the entry of the current page, which is brought into view.
  const activeIndex = useMemo(() => listed.findIndex((e) => e.page === currentPage), [listed, currentPage]);
  const outlineList = useProgressiveList<HTMLButtonElement>(listed.length, OUTLINE_CHUNK, tab === 'outline' ? activeIndex : -1);

  const onTabKey = (e: KeyboardEvent) => {
    const next = tabForKey(e.key, RAIL_TABS, tab);
    if (!next) return;
    e.preventDefault();
    setTab(next);
    tabRefs.current[next]?.focus();
  };

  const issueCount = (page: number) => pageIssueMap.get(page) ?? 0;

  return (
    <nav className="page-rail" style={{ width: RAIL_WIDTH }} aria-label="Document pages and outline">
      <div className="rail-tabs" role="tablist" aria-label="Sidebar view" onKeyDown={onTabKey}>
        {RAIL_TABS.map((id) => (
          <button
            key={id}
            ref={(el) => {
              tabRefs.current[id] = el;
            }}
            type="button"
            role="tab"
            id={`rail-tab-${id}`}
            aria-selected={tab === id}
            aria-controls="rail-panel"
            tabIndex={tab === id ? 0 : -1}
            onClick={() => setTab(id)}
          >
            {id === 'pages' ? (
              <>
                <LayoutGrid {...ICON} /> Pages <span className="rail-count">{pageCount}</span>
              </>
            ) : (
              <>
                <BookOpen {...ICON} /> Outline
                {source.entries.length > 0 ? <span className="rail-count">{source.entries.length}</span> : null}
              </>
            )}
          </button>
        ))}
      </div>
      <div className="rail-panel" id="rail-panel" role="tabpanel" aria-labelledby={`rail-tab-${tab}`}>
        {tab === 'pages' ? (
          <>
            <div className="rail-filters">
              <div className="segmented rail-filter" role="group" aria-label="Filter pages">
                <button type="button" aria-pressed={!issuesOnly} onClick={() => props.onToggleIssuesOnly(false)}>
                  All ({pageCount})
                </button>
                <button
                  type="button"
                  className={props.issuePagesCount > 0 ? 'has-issues' : undefined}
                  aria-pressed={issuesOnly}
                  onClick={() => props.onToggleIssuesOnly(true)}
                >
                  Issues ({props.issuePagesCount})
                </button>
              </div>
              {props.issuePagesCount > 0 ? (
                <button
                  type="button"
                  className="btn small rail-next"
                  title="Jump to next page with accessibility issues"
                  onClick={props.onJumpNextIssuePage}
                >
                  Next Issue Page <ArrowRight {...ICON} />
                </button>
              ) : null}
            </div>
            <div className="thumb-list" ref={listRef}>
              {displayedPages.length === 0 ? (
                <div className="rail-empty" role="status">
                  <Check {...ICON} />
                  <strong>No page-level issues</strong>
                  <span>Every page is clean of page-scoped errors.</span>
                  {issuesOnly ? (
                    <button type="button" className="btn small" onClick={() => props.onToggleIssuesOnly(false)}>
                      Show All Pages
                    </button>
                  ) : null}
                </div>
              ) : (
                <div
                  className="thumb-stack"
                  ref={stackRef}
                  role="list"
                  aria-label="Page thumbnails"
                  style={{ height: stackHeight(layout) }}
                  onKeyDown={onCardKey}
                  onFocus={onListFocus}
                  onBlur={onListBlur}
                >
                  {built.map((i) => {
                    const page = displayedPages[i];
                    if (page === undefined) return null;
                    return (
                      <ThumbCard
                        key={page}
                        page={page}
                        position={i + 1}
                        setSize={displayedPages.length}
                        top={itemTop(layout, i)}
                        height={itemHeight(layout, i)}
                        issues={issueCount(page)}
                        scanned={props.scannedPagesSet.has(page)}
                        thumb={shown?.get(page)}
                        current={page === currentPage}
                        tabStop={page === tabStop}
                        onJumpPage={props.onJumpPage}
                      />
                    );
                  })}
                </div>
              )}
            </div>
          </>
        ) : (
          <div className="outline-panel">
            <label className="outline-search">
              <Search {...ICON} />
              <input
                type="text"
                aria-label="Filter outline bookmarks"
                placeholder="Filter bookmarks…"
                value={filterText}
                onChange={(e) => setFilterText(e.target.value)}
              />
            </label>
            {source.derived && source.entries.length > 0 ? (
              <p className="outline-note">Derived from H1–H6 tags (no PDF bookmarks)</p>
            ) : null}
            {source.entries.length === 0 ? (
              <div className="rail-empty" role="status">
                <strong>No Outline / Bookmarks</strong>
                <span>This PDF has no embedded bookmarks or H1–H6 heading tags yet.</span>
              </div>
            ) : listed.length === 0 ? (
              <div className="rail-empty" role="status">
                <strong>No Matching Entries</strong>
                <span>Try a different keyword or clear the filter.</span>
              </div>
            ) : (
              <ul className="outline-list">
                {listed.slice(0, outlineList.shown).map((entry, i) => {
                  const active = entry.page === currentPage;
                  return (
                    <li key={`${i}:${entry.page}:${entry.title}`}>
                      <button
                        ref={outlineList.refFor(i)}
                        type="button"
                        className={`outline-row${active ? ' active' : ''}`}
                        aria-current={active ? 'true' : undefined}
                        style={{ paddingLeft: outlineIndent(entry.depth) }}
                        title={`${entry.title} (Page ${entry.page})`}
                        onClick={() => props.onJumpPage(entry.page)}
                      >
                        <span className="outline-title">{entry.title}</span>
                        {issueCount(entry.page) > 0 ? (
                          <span className="outline-dot" role="img" aria-label="Page has issues" title="Page has issues" />
                        ) : null}
                        <span className="outline-page">{entry.page}</span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
            <ShowMore shown={outlineList.shown} total={listed.length} endRef={outlineList.endRef} more={outlineList.more} />
          </div>
        )}
      </div>
    </nav>
  );
}

const NO_RATIOS: ReadonlyMap<number, number> = new Map();

/** The page of the card that holds `el`, or null. */
function pageOfCard(el: EventTarget | null): number | null {
  const card = el instanceof Element ? el.closest<HTMLElement>('button[data-page]') : null;
  const page = Number(card?.dataset.page);
  return Number.isInteger(page) && page > 0 ? page : null;
}

interface ThumbCardProps {
  page: number;
  /** Its place among the listed pages, from 1, and their number. */
  position: number;
  setSize: number;
  top: number;
  height: number;
  issues: number;
  scanned: boolean;
  thumb: RenderedPage | undefined;
  current: boolean;
  /** The card that Tab reaches in the list. */
  tabStop: boolean;
  onJumpPage(page: number): void;
}

/** One thumbnail card; drawn again only when its own values change. */
const ThumbCard = memo(function ThumbCard(p: ThumbCardProps) {
  const { page, issues: n, scanned, thumb, current } = p;
  const label = n > 0 ? `Page ${page} — ${n} issue(s)` : `Page ${page} — No page-level issues`;
  return (
    <div
      role="listitem"
      className="thumb-item"
      style={{ top: p.top, height: p.height }}
      aria-posinset={p.position}
      aria-setsize={p.setSize}
    >
      <button
        type="button"
        data-page={page}
        className={`thumb-card${current ? ' current' : ''}`}
        aria-current={current ? 'page' : undefined}
        aria-label={label}
        title={label}
        tabIndex={p.tabStop ? 0 : -1}
        onClick={() => p.onJumpPage(page)}
      >
        <span className="thumb-box" style={{ width: THUMB_BOX_WIDTH, height: p.height - THUMB_CARD_CHROME }}>
          {thumb ? (
            <img src={thumb.dataUrl} alt={`Thumbnail of page ${page}`} draggable={false} />
          ) : (
            <span className="thumb-placeholder" aria-hidden="true">
              {page}
            </span>
          )}
        </span>
        <span className="thumb-foot">
          <span>p. {page}</span>
          {n > 0 ? (
            <span className="thumb-badge issues">
              <TriangleAlert {...ICON} /> {n}
            </span>
          ) : scanned ? (
            <span className="thumb-badge scan">Scan</span>
          ) : (
            <span className="thumb-badge clean">
              <Check size={14} role="img" aria-label="Clean" />
            </span>
          )}
        </span>
      </button>
    </div>
  );
});
