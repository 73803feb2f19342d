import { ChevronLeft, ChevronRight, Filter, PanelLeft, Search, ZoomIn, ZoomOut } from 'lucide-react';
import type { Ref } from 'react';
import { modifierLabel } from '../../components/platform';
import type { AppActions } from '../../state/actions';
import type { AppState, OverlayMode } from '../../state/appState';
import { OVERLAY_MODES } from '../../state/overlays';
import { canStepNext, canStepPrev, zoomPercent } from '../../state/pageNav';

export interface CanvasToolbarProps {
  state: AppState;
  actions: AppActions;
  pageCount: number;
  issuePages: number[];
  displayedPages: number[];
  untaggedCount: number;
  pageJumpRef: Ref<HTMLInputElement>;
  findToggleRef: Ref<HTMLButtonElement>;
}

const ICON = { size: 16, 'aria-hidden': true } as const;

export function CanvasToolbar(props: CanvasToolbarProps) {
  const { state, actions, pageCount, issuePages, displayedPages, untaggedCount } = props;
  const { currentPage, issuesOnly, railOpen, displayMode, overlayMode, zoomWidth } = state;
  const mod = modifierLabel();
  const overlayButtons: { mode: OverlayMode; label: string; title?: string }[] = [...OVERLAY_MODES];
  if (untaggedCount > 0) {
    overlayButtons.push({
      mode: 'untagged',
      label: `Untagged (${untaggedCount})`,
      title: 'Highlight stray untagged content items (ISO 14289-1 7.1-3 / Matterhorn 01-005)',
    });
  }
  return (
    <div className="canvas-toolbar">
      <div className="tool-group" role="group" aria-label="Page navigation">
        <button
          type="button"
          className="btn icon"
          aria-pressed={railOpen}
          aria-label="Toggle Pages and Outline sidebar"
          title={railOpen ? 'Hide Pages & Outline sidebar' : 'Show Pages & Outline sidebar'}
          onClick={actions.toggleRail}
        >
          <PanelLeft {...ICON} />
        </button>
        <button
          type="button"
          className="btn icon"
          aria-label={issuesOnly ? 'Previous issue page' : 'Previous page'}
          title={issuesOnly ? 'Previous page with issues' : 'Previous page (←)'}
          disabled={!canStepPrev(currentPage, displayedPages)}
          onClick={() => actions.stepPage(-1)}
        >
          <ChevronLeft {...ICON} />
        </button>
        <form
          className="page-jump"
          onSubmit={(e) => {
            e.preventDefault();
            actions.submitPageJump();
          }}
        >
          <input
            ref={props.pageJumpRef}
            className="mono"
            type="text"
            inputMode="numeric"
            aria-label="Jump to page number"
            title={`Go to page (${mod}G) · Home/End for first/last page`}
            value={state.pageJumpText}
            onChange={(e) => actions.setPageJumpText(e.target.value)}
            onFocus={(e) => e.target.select()}
            onBlur={actions.commitPageJump}
          />
          <span className="page-total">/ {pageCount}</span>
        </form>
        <button
          type="button"
          className="btn icon"
          aria-label={issuesOnly ? 'Next issue page' : 'Next page'}
          title={issuesOnly ? 'Next page with issues' : 'Next page (→)'}
          disabled={!canStepNext(currentPage, displayedPages)}
          onClick={() => actions.stepPage(1)}
        >
          <ChevronRight {...ICON} />
        </button>
        {issuePages.length > 0 ? (
          <button
            type="button"
            className="btn pill-btn"
            aria-pressed={issuesOnly}
            title="Filter document viewer to show only pages with accessibility issues"
            onClick={() => actions.setIssuesOnly(!issuesOnly)}
          >
            <Filter {...ICON} /> Issues ({issuePages.length}p)
          </button>
        ) : null}
      </div>
      <div className="tool-group">
        <div className="segmented" role="group" aria-label="Page display mode">
          <button
            type="button"
            aria-pressed={displayMode === 'single'}
            title="Single-page focused view"
            onClick={() => actions.setDisplayMode('single')}
          >
            Single
          </button>
          <button
            type="button"
            aria-pressed={displayMode === 'scroll'}
            title="Continuous multi-page scroll view"
            onClick={() => actions.setDisplayMode('scroll')}
          >
            Scroll
          </button>
        </div>
        <div className="segmented" role="group" aria-label="Canvas visual overlays">
          {overlayButtons.map((b) => (
            <button
              key={b.mode}
              type="button"
              aria-pressed={overlayMode === b.mode}
              title={b.title}
              onClick={() => actions.setOverlayMode(b.mode)}
            >
              {b.label}
            </button>
          ))}
        </div>
      </div>
      <div className="tool-group" role="group" aria-label="View">
        <button
          ref={props.findToggleRef}
          type="button"
          className="btn icon"
          aria-pressed={state.find.open}
          aria-label="Find text in PDF"
          title={`Find text across all pages (${mod}F)`}
          onClick={actions.toggleFind}
        >
          <Search {...ICON} />
        </button>
        <button
          type="button"
          className="btn icon"
          aria-label="Zoom out"
          title={`Zoom out (${mod}-)`}
          onClick={() => actions.zoom('out')}
        >
          <ZoomOut {...ICON} />
        </button>
        <output className="zoom-pct mono" aria-label="Zoom level">
          {zoomPercent(zoomWidth)}%
        </output>
        <button
          type="button"
          className="btn icon"
          aria-label="Zoom in"
          title={`Zoom in (${mod}+)`}
          onClick={() => actions.zoom('in')}
        >
          <ZoomIn {...ICON} />
        </button>
        <button type="button" className="btn small" title={`Fit page to viewport width (${mod}8)`} onClick={actions.fitWidth}>
          Fit W
        </button>
        <button type="button" className="btn small" title={`Fit whole page in viewport (${mod}9)`} onClick={actions.fitPage}>
          Fit P
        </button>
      </div>
    </div>
  );
}
