import { ArrowRight, BookOpen, Check, LayoutGrid, Search, TriangleAlert } from 'lucide-react';
import { type KeyboardEvent, memo, useEffect, useMemo, useRef, useState } from 'react';
import { scrollBehavior } from '../../components/motion';
import { observePages } from '../../components/observePages';
import { useShell } from '../../components/ShellContext';
import { tabForKey } from '../../components/tabKeys';
import { RAIL_WIDTH, pageRatio } from '../../state/pageNav';
import type { RenderedPage } from '../../types/session';
import { filterOutline, outlineIndent, outlineSource } from './outline';
import { THUMB_WIDTH, ThumbnailLoader } from './thumbnailLoader';
import type { PageNavRailProps } from './types';
import './rail.css';

type RailTab = 'pages' | 'outline';
const RAIL_TABS: readonly RailTab[] = ['pages', 'outline'];
const ICON = { size: 14, 'aria-hidden': true } as const;

/** Thumbnail cards within this distance of the visible list are loaded. */
export const THUMB_OBSERVER_MARGIN = '260px 0px 260px 0px';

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

  // Cards near the visible part of the list ask for their thumbnails.
  useEffect(() => {
    const list = listRef.current;
    if (tab !== 'pages' || !list) return;
    return observePages(list, THUMB_OBSERVER_MARGIN, (page) => loader.enqueue(page));
  }, [tab, docKey, displayedPages, loader]);

  // The current page's card stays in view.
  useEffect(() => {
    if (tab !== 'pages') return;
    const card = listRef.current?.querySelector<HTMLElement>(`[data-page="${currentPage}"]`);
    card?.scrollIntoView?.({ block: 'nearest', behavior: scrollBehavior() });
  }, [currentPage, tab, issuesOnly]);

  const source = useMemo(() => outlineSource(outline, readingOrder), [outline, readingOrder]);
  const listed = useMemo(() => filterOutline(source.entries, filterText), [source, filterText]);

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
                displayedPages.map((page) => (
                  <ThumbCard
                    key={page}
                    page={page}
                    issues={issueCount(page)}
                    scanned={props.scannedPagesSet.has(page)}
                    thumb={shown?.get(page)}
                    current={page === currentPage}
                    ratio={pageRatio(props.pageSizes, page)}
                    onJumpPage={props.onJumpPage}
                  />
                ))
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
                {listed.map((entry, i) => {
                  const active = entry.page === currentPage;
                  return (
                    <li key={`${i}:${entry.page}:${entry.title}`}>
                      <button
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
          </div>
        )}
      </div>
    </nav>
  );
}

interface ThumbCardProps {
  page: number;
  issues: number;
  scanned: boolean;
  thumb: RenderedPage | undefined;
  current: boolean;
  /** Height over width of the page. */
  ratio: number;
  onJumpPage(page: number): void;
}

/** One thumbnail card; drawn again only when its own values change. */
const ThumbCard = memo(function ThumbCard({ page, issues: n, scanned, thumb, current, ratio, onJumpPage }: ThumbCardProps) {
  const label = n > 0 ? `Page ${page} — ${n} issue(s)` : `Page ${page} — No page-level issues`;
  return (
    <button
      type="button"
      data-page={page}
      className={`thumb-card${current ? ' current' : ''}`}
      aria-current={current ? 'page' : undefined}
      aria-label={label}
      title={label}
      onClick={() => onJumpPage(page)}
    >
      <span className="thumb-box" style={{ aspectRatio: `1 / ${ratio.toFixed(3)}` }}>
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
  );
});
