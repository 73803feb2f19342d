import type { PageSizeEntry } from '../../types/analysis';
import type { InspectorTab } from '../../state/appState';
import type { PageIssueMap } from '../../state/issueMap';
import type { OverlaysByPage } from '../../state/overlays';

/** What the continuous scroll canvas receives from the workspace. */
export interface ScrollCanvasProps {
  /** "{originalPath}::{pageCount}". */
  docKey: string;
  displayName: string;
  pageCount: number;
  displayedPages: number[];
  pageSizes: PageSizeEntry[];
  /** The render width in device pixels (860 = 100 %). */
  zoomWidth: number;
  currentPage: number;
  /** Raised by every explicit navigation; scroll to the current page when it changes. */
  jumpToken: number;
  pageIssueMap: PageIssueMap;
  overlaysByPage: OverlaysByPage;
  selectedNodeId: string | null;
  /** Sets the current page without a jump. */
  onVisiblePageChange(page: number): void;
  onSelectPage(page: number): void;
  onSelectOverlay(id: string, page: number, tab?: InspectorTab): void;
  onClearSelection(): void;
  /** Shows the text in the error banner. */
  onRenderError(text: string): void;
  /**
   * Taken when a page render is asked for; says whether its failure belongs to
   * the document on show (not when another was being opened meanwhile).
   */
  renderTicket?(): () => boolean;
  /** A page's image was painted, or could not be rendered (ends the open's page-first time). */
  onPageShown(): void;
}
