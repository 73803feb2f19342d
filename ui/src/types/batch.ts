import type { Flavour } from './session';

/** Payload of "batch-progress". */
export interface BatchProgress {
  job: string;
  current: number;
  total: number;
  fileName: string;
  cancelled: boolean;
}

/**
 * One audited file of a folder audit. The paths (filePath, relPath, fixedOutputPath) are in the back
 * end's lossless text form ("\xHH" for bytes that are not UTF-8) and go back to it as they are; what
 * a person reads is displayName (relPath as text to show).
 */
export interface BatchFileSummary {
  filePath: string;
  relPath: string;
  displayName?: string;
  pageCount: number | null;
  language: string | null;
  isLikelyScanned: boolean;
  hasStructTree: boolean;
  compliant: boolean;
  failedChecks: number | null;
  triageTier: string;
  effortScore: number;
  topIssues: string[];
  error: string | null;
  fixedOutputPath: string | null;
  afterCompliant: boolean | null;
  afterFailedChecks: number | null;
  actionsApplied: string[];
  visualDiffZero: boolean | null;
  visualDiffChangedPixels: number | null;
  [key: string]: unknown;
}

/** A folder audit as the batch commands return it and take it back. */
export interface BatchScanReport {
  folderPath: string;
  /** folderPath as text to show. */
  folderDisplayName?: string;
  flavour: Flavour | string;
  totalFiles: number;
  compliantFiles: number;
  failingFiles: number;
  scannedFiles: number;
  totalFailedChecks: number;
  totalAutoFixableChecks: number;
  elapsedMs: number;
  cancelled: boolean;
  files: BatchFileSummary[];
  [key: string]: unknown;
}
