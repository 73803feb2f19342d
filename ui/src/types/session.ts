import type { AnalysisResult, AutofixSummary } from './analysis';

/** Counts the back end reports for the last edit (only those it knows). */
export interface EditSummary {
  wrappedUntagged?: number | null;
  unwrappedNodes?: number | null;
  applied?: number | null;
  tooltipApplied?: number | null;
  taggedApplied?: number | null;
  [key: string]: unknown;
}

/** The reply of opening, revalidating, undo, redo and every structure edit. */
export interface DocumentSession {
  displayName: string;
  originalPath: string;
  analysis: AnalysisResult;
  canUndo: boolean;
  canRedo: boolean;
  revision: number;
  snapshotId: string;
  editSummary?: EditSummary;
}

export interface RenderedPage {
  page: number;
  width: number;
  height: number;
  dataUrl: string;
}

export interface VisualDiffSummary {
  pagesCompared: number;
  totalChangedPixels: number;
  maxPageRmse: number | null;
  zeroPixelDiff: boolean;
}

/** The reply of run_autofix. */
export interface AutofixResult {
  session: DocumentSession;
  autofix: AutofixSummary;
  visualDiff: VisualDiffSummary | null;
}

export type Flavour = 'ua1' | 'ua2' | 'wcag22';

export interface TableCellUpdateInput {
  cellId: string;
  tag: string;
  scope: string;
  rowSpan: number;
  colSpan: number;
}

export interface FigureUpdateInput {
  figureId: string;
  altText: string;
  markAsArtifact: boolean;
}

export interface FormFieldUpdateInput {
  fieldId: string;
  page: number;
  annotIndex: number;
  tooltip?: string | null;
  updateTooltip?: boolean | null;
  ensureFormTag: boolean;
}
