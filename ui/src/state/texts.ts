// The program's fixed texts and the builders of its variable ones, kept in
// one place so that the views and the handlers cannot drift apart.
import type { AutofixSummary } from '../types/analysis';
import type { InspectionReport } from '../types/analysis';
import type { OcrRunResult } from '../types/ocr';
import type { DocumentSession, FormFieldUpdateInput } from '../types/session';

export const TEXT = {
  busyOpen: 'Please wait for the current remediation or OCR operation to finish before opening another PDF.',
  busyDrop: 'Please wait for the current remediation or OCR task to finish before dropping another PDF.',
  dropNotPdf: 'Please drop a .pdf file to inspect.',
  openingFile: 'Running local PDFBox 2.0.27 rule check & StructTree inspection…',
  openingSample: 'Generating Fall 2026 Syllabus sample & running the PDFBox 2.0.27 rule check…',
  unsavedTitle: 'Unsaved Changes',
  discardDraftsAndOpen:
    'You have unsaved draft edits or unexported remediation changes in the current document. Discard them and open another PDF?',
  discardUnexportedAndOpen:
    'You have unexported remediation changes in the current document. Open another PDF and discard unexported edits?',
  draftsTitle: 'Unsaved Drafts in Other Panel',
  closeTitle: 'Unexported Remediation Changes',
  closeMessage: 'You have unexported PDF/UA remediation changes. Close Tarvik without exporting your fixed PDF?',
  installDraftsMessage:
    'You have unsaved draft edits or unexported remediation changes in the current document. Installing the update will restart Tarvik and discard them. Continue anyway?',
  installUnexportedMessage:
    'You have unexported PDF/UA remediation changes in the current document. Installing the update will restart Tarvik and discard unexported edits. Continue anyway?',
  checkingUpdates: 'Checking signed release manifest…',
  restoringDocument: 'The view was restarted: restoring the open document…',
  viewRestarted: 'The Tarvik view stopped unexpectedly and was restarted.',
  metadataBusy: 'Updating PDF Title, XMP dc:title & Catalog /Lang…',
  metadataSaved: 'Updated document Title & Language metadata.',
  autofixBusy: 'Running Tier-1 Safe Auto-Fix + 150 DPI PDFium Visual Diff…',
  reorderBusy: 'Updating StructTreeRoot reading order…',
  markArtifactBusy: 'Marking element as /Artifact…',
  markArtifactDone: 'Marked element as /Artifact (silent to screen readers). Undo anytime.',
  tablesBusy: 'Updating Table TH, Scope & RowSpan/ColSpan attributes…',
  unwrapBusy: 'Unwrapping layout table into semantic <Div>/<P> tags…',
  unwrapDone: 'Unwrapped layout table into semantic <Div>/<P> tags. Undo anytime.',
  figuresBusy: 'Saving Figure Alt-Text & Artifact conversions…',
  undoBusy: 'Reverting snapshot…',
  redoBusy: 'Restoring snapshot…',
  batchCancelling: 'Cancelling batch job after current file…',
  ocrTagging: 'Embedding searchable Unicode layer & building PDF/UA StructTreeRoot…',
  ocrVerifying: 'Verifying 150 DPI 0-pixel visual diff…',
  workingLocally: 'Working locally…',
  working: 'Working…',
  engineReady: 'Offline Engine Ready',
  toolChain: 'Tarvik rules on PDFBox 2.0.27 · PDFium · 100% Local',
} as const;

export const FLAVOUR_LABELS: Record<string, string> = {
  ua1: 'PDF/UA-1 (ISO 14289-1)',
  ua2: 'PDF/UA-2 (ISO 14289-2)',
  wcag22: 'WCAG 2.2 (Machine)',
};

export const flavourId = (f: string): string => f.toUpperCase();

export const revalidatingText = (next: string) => `Re-validating against ${flavourId(next)}…`;

export const flavourSwitchFailed = (next: string, old: string, error: string) =>
  `Failed to switch to ${flavourId(next)} (still showing ${flavourId(old)} report): ${error}`;

export const renderFailed = (error: string) => `PDFium render error: ${error}`;
export const searchFailed = (error: string) => `Full-text search failed: ${error}`;
export const updateInstallFailed = (error: string) => `Update install failed: ${error}`;

/** "s" when n is above 1. */
const plural = (n: number) => (n > 1 ? 's' : '');

export const changeTagBusy = (tag: string) => `Updating semantic role to <${tag}>…`;
export const changeTagDone = (tag: string) => `Changed semantic tag to <${tag}>. Undo anytime.`;
export const changeTagLabel = (tag: string) => `changing semantic role to <${tag}>`;

export const markManyBusy = (n: number) => `Marking ${n} block(s) as /Artifact in one batch…`;
export const markManyDone = (n: number) =>
  `Marked ${n} block${plural(n)} as /Artifact (silent to screen readers). Undo anytime.`;

export const untaggedBusy = (page: number | null) =>
  page !== null
    ? `Wrapping untagged content on page ${page} as /Artifact (0px diff)…`
    : 'Wrapping all stray untagged content as /Artifact (0px diff)…';

export const untaggedDone = (n: number, page: number | null) =>
  `Wrapped ${n} untagged operator run${n === 1 ? '' : 's'}${page !== null ? ` on page ${page}` : ''} as /Artifact (0px visual diff). Undo anytime.`;

export const restoreFailed = (error: string) =>
  `The Tarvik view stopped unexpectedly and was restarted, but the open document could not be shown again: ${error}`;

/** What the document that came back after a restart of the view holds besides its pages. */
export interface RestoredDocument {
  /** It holds changes made since it was opened (its revision is past the open). */
  changes: boolean;
  /** Its changes can be undone, or undone changes redone. */
  undo: boolean;
  redo: boolean;
}

/** What the document that came back holds, read from the session the back end answered. */
export function restoredDocumentOf(doc: Pick<DocumentSession, 'revision' | 'canUndo' | 'canRedo'>): RestoredDocument {
  return { changes: doc.revision > 0, undo: doc.canUndo === true, redo: doc.canRedo === true };
}

/** What came back after a restart of the view, and what could not. */
export interface RestartReport {
  /** The open document that came back, or null when none did. */
  document: RestoredDocument | null;
  /** Where the user is again: the tab's label, the page, and whether the reading-order section they had open. */
  place: { tab: string; page: number; section: boolean } | null;
  /** The labels of the unsaved drafts that came back. */
  drafts: string[];
  /** The labels of unsaved drafts that could not come back; why, when the document changed after them. */
  lost: { labels: string[]; documentChanged: boolean } | null;
  /** The kept view could not be read at all. */
  unreadable: boolean;
  /** A change made in the last moment before the end never reached the back end. */
  lastMoment: boolean;
  /** The newest view was too large to keep: what changed since the one kept is gone. */
  tooLarge: boolean;
}

/** The notice after a restart of the view: what is shown as it was, and what is not. */
export function viewRestartedText(r: RestartReport): string {
  if (!r.document) return TEXT.viewRestarted;
  let text = `${TEXT.viewRestarted} ${documentBackText(r.document)}`;
  if (r.place) {
    const section = r.place.section ? ', in the section you had open' : '';
    text += ` You are back on page ${r.place.page} with the ${r.place.tab} tab open${section}.`;
  }
  if (r.drafts.length > 0) text += ` Your unsaved drafts in ${r.drafts.join(', ')} are back.`;
  if (r.lost) {
    const why = r.lost.documentChanged ? ': the document changed after they were made' : '';
    text += ` Unsaved drafts in ${r.lost.labels.join(', ')} could not be brought back${why}.`;
  }
  if (r.unreadable) text += ' Where you were and your unsaved drafts could not be read back.';
  if (r.tooLarge) text += ' Your unsaved drafts grew too large to keep outside the view: the latest of them could not be kept.';
  else if (r.lastMoment) text += ' What you did in the last moment before it stopped could not be kept: check your latest edits.';
  return text;
}

/**
 * How the document came back, naming only what it holds: its changes, and
 * the history that undoes or redoes them.
 */
export function documentBackText(d: RestoredDocument): string {
  const history = d.undo && d.redo ? 'undo and redo history' : d.undo ? 'undo history' : d.redo ? 'redo history' : null;
  const held = [d.changes ? 'its changes' : null, history ? `its ${history}` : null].filter((w) => w !== null);
  return held.length > 0 ? `Your document is shown as it was, with ${held.join(' and ')}.` : 'Your document is shown as it was.';
}

export const exportedPdf = (path: string) => `Exported fixed PDF to: ${path}`;
export const exportedReport = (path: string) => `Exported compliance report to: ${path}`;

// ---------------------------------------------------------------------------
// An encrypted document: checked, never changed

/**
 * Why the document cannot be changed, naming it as the user opened it; null
 * when it can be (its analysis reports no encryption).
 */
export function protectionText(doc: Pick<DocumentSession, 'displayName' | 'analysis'>): string | null {
  const e = doc.analysis.inspection.encryption;
  if (!e) return null;
  return e.changesAllowed
    ? `${doc.displayName} is encrypted, and Tarvik does not remove its encryption, so it cannot be edited or fixed here.`
    : `${doc.displayName} is protected by its owner against changes, and Tarvik does not remove that protection, so it cannot be edited or fixed here.`;
}

/** Shown while such a document is open. */
export const protectionNotice = (why: string) =>
  `${why} You can still check it and export its report. To fix it, save an unprotected copy from the application that secured it and open that copy.`;

/** An edit of such a document, refused before it starts. */
export const protectionRefusal = (why: string) => `${why} Nothing you entered is lost.`;

/** The automatic fix: the first warning counts as an error when nothing was applied. */
export function autofixWarning(summary: AutofixSummary | null | undefined): string | null {
  if (!summary) return null;
  const warnings = Array.isArray(summary.warnings) ? summary.warnings : [];
  const actions = Array.isArray(summary.actionsApplied) ? summary.actionsApplied : [];
  return warnings.length > 0 && actions.length === 0 ? String(warnings[0]) : null;
}

// ---------------------------------------------------------------------------
// OCR and auto-tag

export type OcrKind = 'vector' | 'hybrid' | 'ocr';

export function ocrKind(inspection: Pick<InspectionReport, 'hasStructTree' | 'scannedPages' | 'pageCount'>): OcrKind {
  const scanned = Array.isArray(inspection.scannedPages) ? inspection.scannedPages.length : 0;
  if (!inspection.hasStructTree && scanned === 0) return 'vector';
  if (!inspection.hasStructTree && scanned > 0 && scanned < inspection.pageCount) return 'hybrid';
  return 'ocr';
}

export const OCR_LABEL: Record<OcrKind, string> = {
  vector: 'Native Vector Auto-Tag',
  hybrid: 'Hybrid Vector Auto-Tag + Offline OCR',
  ocr: 'Offline OCR & Auto-Tag',
};

export const OCR_BUSY: Record<OcrKind, string> = {
  vector: 'Running Native Vector Auto-Tag (direct glyph tagging, 0 OCR, 0px diff)…',
  hybrid: 'Running Hybrid Vector Auto-Tag + Selective Offline Tesseract OCR (0px diff)…',
  ocr: 'Running 100% Offline Tesseract OCR & building tagged PDF/UA text layer (0px diff)…',
};

/** The success line of an OCR run; fields the engine left out read as "unknown" or 0. */
export function ocrDone(r: OcrRunResult): string {
  const engine = r.ocrEngine || 'Offline OCR';
  const lines = typeof r.totalLines === 'number' ? r.totalLines : 0;
  const lang = r.detectedLanguage || 'unknown language';
  const layout = r.detectedLayout === 'multi_column' ? '2-column' : 'single-column';
  const pages = typeof r.ocrTag?.pagesTagged === 'number' ? r.ocrTag.pagesTagged : 0;
  const font = r.ocrTag?.fontUsed || 'an embedded font';
  const diff = r.visualDiff
    ? r.visualDiff.zeroPixelDiff
      ? '0px visual diff'
      : `${r.visualDiff.totalChangedPixels}px diff`
    : 'no visual diff reported';
  return `${engine}: Built ${lines} semantic block(s) (${lang}, ${layout}), tagged ${pages} page(s) via ${font} — ${diff}.`;
}

export function ocrProgressText(p: { phase?: unknown; currentPage?: unknown; totalPages?: unknown }): string {
  if (p.phase === 'ocr') return `Running Offline Tesseract OCR — Page ${p.currentPage} / ${p.totalPages}…`;
  if (p.phase === 'tagging') return TEXT.ocrTagging;
  return TEXT.ocrVerifying;
}

// ---------------------------------------------------------------------------
// Form fields

export function formCounts(updates: FormFieldUpdateInput[]): { t: number; g: number } {
  return {
    t: updates.filter((u) => u.updateTooltip === true).length,
    g: updates.filter((u) => u.ensureFormTag === true).length,
  };
}

export function formsBusy(updates: FormFieldUpdateInput[]): string {
  const { t, g } = formCounts(updates);
  if (t > 0 && g > 0) return 'Updating Form /TU tooltips & <Form> OBJR structure…';
  if (g > 0) return 'Updating <Form> OBJR structure tags…';
  return 'Saving Form /TU tooltips…';
}

export function formsDone(t: number, g: number): string {
  if (t > 0 && g > 0)
    return `Saved /TU tooltip for ${t} field${plural(t)} and tagged ${g} widget${plural(g)} with <Form> OBJR. Undo anytime.`;
  if (t > 0) return `Saved /TU tooltip for ${t} form field${plural(t)}. Undo anytime.`;
  if (g > 0) return `Tagged ${g} form widget${plural(g)} with <Form> OBJR. Undo anytime.`;
  return 'No form field changes were applied.';
}

// ---------------------------------------------------------------------------
// Batch

export function batchProgressText(p: { job?: unknown; current?: unknown; total?: unknown; fileName?: unknown }): string {
  const verb = p.job === 'scan' ? 'Scanning' : p.job === 'ocr' ? 'Offline OCR' : 'Auto-Fixing';
  const name = typeof p.fileName === 'string' && p.fileName !== '' ? ` · ${p.fileName}` : '';
  return `${verb} ${p.current}/${p.total}${name}…`;
}

export const batchScanBusy = (flavour: string) => `Scanning folder PDFs offline against ${flavourId(flavour)}…`;
export const BATCH_AUTOFIX_BUSY = 'Running Batch Tier-1 Safe Auto-Fix + 150 DPI 0px Visual Diff…';
export const BATCH_OCR_BUSY = 'Running Batch Offline OCR & Auto-Tag + 150 DPI 0px Visual Diff…';
export const batchAutofixDone = (cancelled: boolean, dir: string) =>
  cancelled
    ? `Batch Auto-Fix cancelled. Partial fixed copies written to: ${dir}`
    : `Batch Auto-Fix finished. Fixed copies written to: ${dir}`;
export const batchOcrDone = (cancelled: boolean, dir: string) =>
  cancelled
    ? `Batch Offline OCR cancelled. Partial OCR copies written to: ${dir}`
    : `Batch Offline OCR finished. Accessible copies written to: ${dir}`;
export const batchReportExported = (format: string, path: string) =>
  `Exported ${format.toUpperCase()} compliance report to: ${path}`;

// ---------------------------------------------------------------------------
// Export dialogs

/** The display name without a final ".pdf" in any case. */
export function exportBaseName(displayName: string): string {
  return displayName.replace(/\.pdf$/i, '');
}

export function reportFormatOf(path: string): 'csv' | 'html' {
  return /\.csv$/i.test(path) ? 'csv' : 'html';
}
