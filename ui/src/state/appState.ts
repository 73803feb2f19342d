import type { AutofixSummary, InspectionReport, SearchResult } from '../types/analysis';
import type { BatchProgress, BatchScanReport } from '../types/batch';
import type { OcrLayoutMode } from '../types/ocr';
import type { DocumentSession, Flavour, RenderedPage, VisualDiffSummary } from '../types/session';
import type { UpdateInfo } from '../types/shell';
import { ZOOM_BASE } from './pageNav';
import { type RecentDocument, readRecent } from './recent';
import {
  type DisplayMode,
  type KeyValueStorage,
  STORAGE_KEYS,
  parseDisplayMode,
  parseRailOpen,
  parseSplit,
  readItem,
} from './storage';

export type AppMode = 'single' | 'batch';

export const INSPECTOR_TABS = ['audit', 'screen-reader', 'reading-order', 'tables', 'alt-text', 'forms'] as const;
export type InspectorTab = (typeof INSPECTOR_TABS)[number];

export const TAB_LABELS: Record<InspectorTab, string> = {
  audit: 'Audit',
  'screen-reader': 'Screen Reader',
  'reading-order': 'Reading Order',
  tables: 'Tables',
  'alt-text': 'Alt-Text',
  forms: 'Forms',
};

export type OverlayMode = 'off' | 'zones' | 'tables-figures' | 'untagged';

/** The single-page view's last image, with the document key it was made for. */
export interface RenderedPageState {
  docKey: string;
  page: number;
  width: number;
  data: RenderedPage;
}

export interface FindState {
  open: boolean;
  query: string;
  searching: boolean;
  result: SearchResult | null;
  matchIndex: number;
  matchActive: boolean;
}

export interface UpdateState {
  checking: boolean;
  available: UpdateInfo | null;
  statusText: string | null;
  installing: boolean;
}

/** Every piece of client state; AppRoot owns the one store that holds it. */
export interface AppState {
  mode: AppMode;
  document: DocumentSession | null;
  flavour: Flavour;
  tab: InspectorTab;
  currentPage: number;
  zoomWidth: number;
  renderedPage: RenderedPageState | null;
  renderError: string | null;
  recentDocuments: RecentDocument[];
  dragHover: boolean;
  overlayMode: OverlayMode;
  selectedId: string | null;
  metadataOpen: boolean;
  titleDraft: string;
  languageDraft: string;
  displayDocTitleDraft: boolean;
  batchReport: BatchScanReport | null;
  includeSubfolders: boolean;
  batchProgress: BatchProgress | null;
  ocrLangHint: string;
  ocrLayoutMode: OcrLayoutMode;
  ocrRebuildAll: boolean;
  appVersion: string;
  lastExportedSnapshot: string | null;
  splitPercent: number;
  resizing: boolean;
  pageJumpText: string;
  railOpen: boolean;
  displayMode: DisplayMode;
  issuesOnly: boolean;
  jumpToken: number;
  find: FindState;
  /** Panel key to dirty flag, in the order the panels first reported. */
  drafts: Record<string, boolean>;
  update: UpdateState;
  busy: boolean;
  busyText: string;
  errorText: string | null;
  successText: string | null;
  autofixSummary: AutofixSummary | null;
  visualDiff: VisualDiffSummary | null;
  /**
   * Right after an open the page and its audit summary come first: the page
   * rail and the editing panels not on show (whose data for a long document
   * takes seconds to build) join once the page has been painted.
   */
  pageFirst: boolean;
  /** Counts the opens: page images of one open are never shown for another, even of the same file. */
  opened: number;
}

export const DEFAULT_APP_VERSION = '1.4.0';
/** The page width at 100 %, where a document opens. */
export const ZOOM_DEFAULT = ZOOM_BASE;

export const CLOSED_FIND: FindState = {
  open: false,
  query: '',
  searching: false,
  result: null,
  matchIndex: 0,
  matchActive: false,
};

export function initialAppState(storage: KeyValueStorage | null): AppState {
  return {
    mode: 'single',
    document: null,
    flavour: 'ua1',
    tab: 'audit',
    currentPage: 1,
    zoomWidth: ZOOM_DEFAULT,
    renderedPage: null,
    renderError: null,
    recentDocuments: readRecent(storage),
    dragHover: false,
    overlayMode: 'zones',
    selectedId: null,
    metadataOpen: false,
    titleDraft: '',
    languageDraft: '',
    displayDocTitleDraft: true,
    batchReport: null,
    includeSubfolders: true,
    batchProgress: null,
    ocrLangHint: 'auto',
    ocrLayoutMode: 'auto',
    ocrRebuildAll: false,
    appVersion: DEFAULT_APP_VERSION,
    lastExportedSnapshot: null,
    splitPercent: parseSplit(readItem(storage, STORAGE_KEYS.split)),
    resizing: false,
    pageJumpText: '1',
    railOpen: parseRailOpen(readItem(storage, STORAGE_KEYS.railOpen)),
    displayMode: parseDisplayMode(readItem(storage, STORAGE_KEYS.displayMode)),
    issuesOnly: false,
    jumpToken: 0,
    find: CLOSED_FIND,
    drafts: {},
    update: { checking: false, available: null, statusText: null, installing: false },
    busy: false,
    busyText: '',
    errorText: null,
    successText: null,
    autofixSummary: null,
    visualDiff: null,
    pageFirst: false,
    opened: 0,
  };
}

// ---------------------------------------------------------------------------
// Derived values

/** "{originalPath}::{snapshotId}", empty without a document. */
export function documentKey(doc: DocumentSession | null): string {
  return doc ? `${doc.originalPath}::${doc.snapshotId}` : '';
}

/** The key the page rail and the scroll canvas use: it survives edits. */
export function pageSetKey(doc: DocumentSession | null, opened: number): string {
  return doc ? `${opened}::${doc.originalPath}::${pageCountOf(doc)}` : '';
}

export function pageCountOf(doc: DocumentSession | null): number {
  const n = doc?.analysis?.inspection?.pageCount;
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

/** The document has changes that were not exported since the last open or export. */
export function isUnexported(s: Pick<AppState, 'document' | 'lastExportedSnapshot'>): boolean {
  const id = s.document?.snapshotId;
  return !!s.document && !!id && id !== s.lastExportedSnapshot;
}

/** The metadata form's values, as opening it fills them in from the inspection. */
export function metadataDraftsOf(
  inspection: Pick<InspectionReport, 'title' | 'language' | 'displayDocTitle'>,
): Pick<AppState, 'titleDraft' | 'languageDraft' | 'displayDocTitleDraft'> {
  return {
    titleDraft: inspection.title ?? '',
    languageDraft: inspection.language || 'en-US',
    displayDocTitleDraft: inspection.displayDocTitle === true,
  };
}

export type MetadataFormState = Pick<
  AppState,
  'document' | 'metadataOpen' | 'titleDraft' | 'languageDraft' | 'displayDocTitleDraft'
>;

/**
 * The open metadata form holds a draft only once saving it would send a value
 * other than the one opening it filled in (values compare as sent: trimmed).
 */
export function isMetadataDirty(s: MetadataFormState): boolean {
  if (!s.metadataOpen) return false;
  const inspection = s.document?.analysis?.inspection;
  if (!inspection) return true;
  const opened = metadataDraftsOf(inspection);
  return (
    s.titleDraft.trim() !== opened.titleDraft.trim() ||
    s.languageDraft.trim() !== opened.languageDraft.trim() ||
    s.displayDocTitleDraft !== opened.displayDocTitleDraft
  );
}

/**
 * The document holds what the form says: saving it would change nothing
 * (values compare as sent: trimmed, an empty field as none).
 */
export function isMetadataHeld(
  form: { title: string; language: string; displayDocTitle: boolean },
  inspection: Pick<InspectionReport, 'title' | 'language' | 'displayDocTitle'>,
): boolean {
  return (
    form.title.trim() === (inspection.title ?? '') &&
    form.language.trim() === (inspection.language ?? '') &&
    form.displayDocTitle === (inspection.displayDocTitle === true)
  );
}

export function isDraftsDirty(s: Pick<AppState, 'drafts'> & MetadataFormState): boolean {
  return isMetadataDirty(s) || Object.values(s.drafts).some(Boolean);
}

export function isUnsaved(s: Pick<AppState, 'lastExportedSnapshot' | 'drafts'> & MetadataFormState): boolean {
  return isUnexported(s) || isDraftsDirty(s);
}

/** A document whose analysis can be shown (the welcome screen stands in otherwise). */
export function hasShownDocument(doc: DocumentSession | null): doc is DocumentSession {
  return !!doc && !!doc.analysis && !!doc.analysis.inspection && !!doc.analysis.validation;
}

/** The drafts map after a panel reports: untouched when the value is already stored. */
export function withDraft(drafts: Record<string, boolean>, key: string, dirty: boolean): Record<string, boolean> {
  return drafts[key] === dirty ? drafts : { ...drafts, [key]: dirty };
}
