import { OverlayLayer } from '../../components/OverlayLayer';
import type { AppActions } from '../../state/actions';
import type { RenderedPageState } from '../../state/appState';
import { PAGE_VIEW_ATTR } from '../../state/commands';
import type { CanvasOverlay } from '../../state/overlays';
import { cssWidth } from '../../state/pageNav';

export interface SinglePageCanvasProps {
  docKey: string;
  displayName: string;
  currentPage: number;
  renderedPage: RenderedPageState | null;
  renderError: string | null;
  overlays: CanvasOverlay[];
  selectedId: string | null;
  actions: Pick<AppActions, 'selectOverlay' | 'clearSelection' | 'pageShown'>;
}

/** The current page at the chosen zoom, with its overlay boxes. */
export function SinglePageCanvas(props: SinglePageCanvasProps) {
  const { docKey, displayName, currentPage, renderedPage, renderError, overlays, actions } = props;
  const shown = renderedPage && renderedPage.docKey === docKey && renderedPage.page === currentPage ? renderedPage : null;
  return (
    <div
      className="single-viewport"
      role="region"
      aria-label={`Page ${currentPage} view`}
      tabIndex={0}
      {...{ [PAGE_VIEW_ATTR]: '' }}
      onClick={actions.clearSelection}
    >
      {shown ? (
        <div className="page-frame" style={{ width: cssWidth(shown.data.width) }}>
          <img
            src={shown.data.dataUrl}
            alt={`Page ${shown.page} of ${displayName}`}
            width={cssWidth(shown.data.width)}
            draggable={false}
            onLoad={actions.pageShown}
            onError={actions.pageShown}
          />
          <OverlayLayer
            overlays={overlays}
            name="Interactive structure overlays"
            selectedId={props.selectedId}
            onSelect={(o) => actions.selectOverlay(o.id, currentPage, o.tab)}
          />
        </div>
      ) : renderError !== null ? (
        <div className="render-notice" role="alert">
          <strong>
            Unable to render page {currentPage} of {displayName}
          </strong>
          <span className="mono">{renderError}</span>
        </div>
      ) : (
        <div className="render-notice" role="status">
          Rendering page {currentPage} of {displayName} via native PDFium…
        </div>
      )}
    </div>
  );
}
