// The folder audit as the Batch view shows it: the verdict of each row, the
// report's derived counts, the filters and sorts of the table and the texts
// of its cells. Pure functions over the back end's records.
import type { BatchFileSummary, BatchProgress, BatchScanReport } from '../../types/batch';

export type PillStyle = 'pass' | 'autofix' | 'warning' | 'fail';

// ---------------------------------------------------------------------------
// One row

const hasError = (r: BatchFileSummary) => r.error !== null && r.error !== undefined;

/** No error, and the verdict after a batch job when there is one, else the scan's. */
export function rowPassed(r: BatchFileSummary): boolean {
  if (hasError(r)) return false;
  return typeof r.afterCompliant === 'boolean' ? r.afterCompliant : r.compliant;
}

/** The failed checks left: those after a batch job when known, else the scan's. */
export function remainingChecks(r: BatchFileSummary): number {
  return r.afterFailedChecks ?? r.failedChecks ?? 0;
}

export const scannedOrUntagged = (r: BatchFileSummary) => r.isLikelyScanned || r.hasStructTree === false;

const isOcrCandidate = (r: BatchFileSummary) => !hasError(r) && !rowPassed(r) && scannedOrUntagged(r);
const isQuickWin = (r: BatchFileSummary) => !rowPassed(r) && r.triageTier === 'quick_win';

/** Rows the batch OCR and auto-tag would work on. */
export const ocrCandidates = (files: BatchFileSummary[]) => files.filter(isOcrCandidate).length;
export const quickWins = (files: BatchFileSummary[]) => files.filter(isQuickWin).length;

// ---------------------------------------------------------------------------
// Triage tiers

interface TierInfo {
  label: string;
  style: PillStyle;
}

const TIERS: Record<string, TierInfo> = {
  pass: { label: 'Machine Pass', style: 'pass' },
  quick_win: { label: 'Quick Win', style: 'autofix' },
  needs_ocr: { label: 'Needs OCR', style: 'warning' },
  manual_review: { label: 'Manual Fix', style: 'fail' },
  error: { label: 'Error', style: 'warning' },
};

/** The tier's label and style; an unknown tier shows as a manual fix. */
export function tierInfo(tier: string): TierInfo & { key: string } {
  const key = Object.hasOwn(TIERS, tier) ? tier : 'manual_review';
  return { key, ...TIERS[key] };
}

// ---------------------------------------------------------------------------
// Filters and sorts

export type BatchFilter = 'all' | 'quick_win' | 'failing' | 'compliant' | 'scanned';
export type BatchSort = 'quick_wins' | 'hardest' | 'checks_desc' | 'name_asc';

interface FilterDef {
  key: BatchFilter;
  chip: string;
  shows: (r: BatchFileSummary) => boolean;
  counts: (r: BatchFileSummary) => boolean;
}

const FILTER_DEFS: FilterDef[] = [
  { key: 'all', chip: 'All', shows: () => true, counts: () => true },
  { key: 'quick_win', chip: 'Quick Wins', shows: isQuickWin, counts: isQuickWin },
  { key: 'failing', chip: 'Needs Fix', shows: (r) => !rowPassed(r), counts: (r) => !rowPassed(r) },
  { key: 'compliant', chip: 'Machine Pass', shows: rowPassed, counts: rowPassed },
  // Lists every scanned or untagged file, but counts only those OCR can still help.
  { key: 'scanned', chip: 'Scanned / Untagged', shows: scannedOrUntagged, counts: isOcrCandidate },
];

/** The filter chips in order, each with its text "{chip} ({n})". */
export function filterChips(files: BatchFileSummary[]): { key: BatchFilter; text: string }[] {
  return FILTER_DEFS.map((f) => ({ key: f.key, text: `${f.chip} (${files.filter(f.counts).length})` }));
}

export function filterRows(files: BatchFileSummary[], filter: BatchFilter): BatchFileSummary[] {
  const def = FILTER_DEFS.find((f) => f.key === filter) ?? FILTER_DEFS[0];
  return files.filter(def.shows);
}

export const SORT_OPTIONS: { key: BatchSort; label: string }[] = [
  { key: 'quick_wins', label: 'Effort: Quick Wins First' },
  { key: 'hardest', label: 'Effort: Hardest First' },
  { key: 'checks_desc', label: 'Failed Checks: High → Low' },
  { key: 'name_asc', label: 'Filename: A → Z' },
];

type Compare = (a: BatchFileSummary, b: BatchFileSummary) => number;

/** The row's name as a person reads it (its path text only from a back end that sends no display name). */
export function rowName(r: BatchFileSummary): string {
  return typeof r.displayName === 'string' && r.displayName !== '' ? r.displayName : r.relPath;
}

/** The audited folder as a person reads it. */
export function folderName(report: BatchScanReport): string {
  return typeof report.folderDisplayName === 'string' && report.folderDisplayName !== ''
    ? report.folderDisplayName
    : report.folderPath;
}

const byName: Compare = (a, b) => rowName(a).localeCompare(rowName(b)) || a.relPath.localeCompare(b.relPath);
const quickWinKey = (r: BatchFileSummary) => (rowPassed(r) ? 999 : r.effortScore);

const COMPARE: Record<BatchSort, Compare> = {
  quick_wins: (a, b) => quickWinKey(a) - quickWinKey(b) || byName(a, b),
  hardest: (a, b) => b.effortScore - a.effortScore || remainingChecks(b) - remainingChecks(a),
  checks_desc: (a, b) => remainingChecks(b) - remainingChecks(a) || b.effortScore - a.effortScore,
  name_asc: byName,
};

/** A sorted copy; rows equal under every key keep the report's order. */
export function sortRows(files: BatchFileSummary[], sort: BatchSort): BatchFileSummary[] {
  return [...files].sort(COMPARE[sort] ?? COMPARE.quick_wins);
}

// ---------------------------------------------------------------------------
// Totals and progress

/** The four figures above the table. */
export function reportFigures(report: BatchScanReport) {
  const passPercent = report.totalFiles > 0 ? Math.round((report.compliantFiles / report.totalFiles) * 100) : 0;
  return {
    // Tenths counted from whole milliseconds, so 2050 ms reads 2.1 s, not 2.0.
    folder: `${report.totalFiles} PDF(s) · ${(Math.round(report.elapsedMs / 100) / 10).toFixed(1)}s offline`,
    pass: `${passPercent}% automated pass · Human review required`,
    remediation: `${report.totalFailedChecks} check(s) · ${quickWins(report.files)} quick win(s)`,
    autoFixable: `Tier-1 checks · ${ocrCandidates(report.files)} scanned/untagged PDF(s)`,
  };
}

export function progressPercent(p: BatchProgress | null): number {
  if (!p || !(p.total > 0)) return 0;
  return Math.min(100, Math.round((p.current / p.total) * 100));
}

export function progressTitle(job: string): string {
  if (job === 'scan') return 'Scanning PDFs Offline';
  if (job === 'ocr') return 'Running Batch Offline OCR & Auto-Tag';
  return 'Running Batch Tier-1 Auto-Fix';
}

// ---------------------------------------------------------------------------
// Cells of a row

export const HUMAN_REVIEW_TIP =
  'Automated checks passed; heading semantics, table header speech, alt-text accuracy, and reading order still require human review';

export interface RowCells {
  status: { text: string; style: PillStyle };
  /** The tier pill: "Error" for a row with an error, whatever tier an earlier job gave it. */
  tier: TierInfo & { key: string };
  review: { text: string; style: 'warning' | 'plain' | 'muted'; tip?: string };
  /** The pill of the Document cell for a scanned or untagged file that still fails. */
  sourcePill: 'Scanned' | 'Untagged' | null;
  /** Width of the effort bar in percent. */
  effortWidth: number;
  checks: { text: string; changed: boolean };
  /**
   * The visual safety check of the job's copy. A row whose job failed made no copy: only the
   * check's own refusal shows; a verdict an earlier job left on the row does not.
   */
  visualDiff: { text: string; style: PillStyle; tip?: string } | null;
  language: string;
  findings: { text: string; tone: 'error' | 'fixed' | 'plain' };
  /** The file "Open in Studio" opens: the fixed copy when there is one. */
  openPath: string;
  opensFixedCopy: boolean;
}

export function rowCells(r: BatchFileSummary): RowCells {
  const passed = rowPassed(r);
  const error = hasError(r) ? String(r.error) : null;
  const remaining = remainingChecks(r);
  const afterKnown = r.afterFailedChecks !== null && r.afterFailedChecks !== undefined;
  const fixedCopy = typeof r.fixedOutputPath === 'string' && r.fixedOutputPath !== '' ? r.fixedOutputPath : null;
  const actions = Array.isArray(r.actionsApplied) ? r.actionsApplied : [];
  const issues = Array.isArray(r.topIssues) ? r.topIssues : [];

  let findings: RowCells['findings'];
  if (error !== null) findings = { text: error, tone: 'error' };
  else if (passed && actions.length > 0)
    findings = { text: `Fixed: ${actions.slice(0, 3).join(' · ')} · Human review required`, tone: 'fixed' };
  else if (issues.length > 0) findings = { text: issues.slice(0, 2).join(' · '), tone: 'plain' };
  else findings = { text: '0 automated errors · Human review required', tone: 'plain' };

  let visualDiff: RowCells['visualDiff'] = null;
  if (r.visualDiffZero === true && error === null) visualDiff = { text: '0px Diff', style: 'autofix' };
  else if (r.visualDiffZero === false)
    visualDiff =
      typeof r.visualDiffChangedPixels === 'number'
        ? { text: `${r.visualDiffChangedPixels}px`, style: 'warning' }
        : // A refused output whose pixel count is unknown: never a number it did not have.
          { text: 'Changed', style: 'warning', tip: 'The visual safety check found changed pixels; no copy was saved' };

  const score = Math.max(0, Math.min(100, r.effortScore));
  return {
    status:
      error !== null
        ? { text: 'ERROR', style: 'warning' }
        : passed
          ? { text: 'MACHINE PASS', style: 'pass' }
          : { text: 'NEEDS FIX', style: 'fail' },
    tier: tierInfo(error !== null ? 'error' : r.triageTier),
    review:
      error !== null
        ? { text: 'Blocked (Error)', style: 'warning' }
        : passed
          ? { text: 'Required', style: 'plain', tip: HUMAN_REVIEW_TIP }
          : { text: 'Pending Fix', style: 'muted' },
    sourcePill: scannedOrUntagged(r) && !passed ? (r.isLikelyScanned ? 'Scanned' : 'Untagged') : null,
    effortWidth: passed ? score : Math.max(8, score),
    checks:
      afterKnown && r.afterFailedChecks !== r.failedChecks
        ? { text: `${r.failedChecks ?? 0} → ${remaining}`, changed: true }
        : { text: String(remaining), changed: false },
    visualDiff,
    language: r.language ? r.language : '—',
    findings,
    openPath: fixedCopy ?? r.filePath,
    opensFixedCopy: fixedCopy !== null,
  };
}
