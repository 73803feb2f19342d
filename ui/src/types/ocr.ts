import type { DocumentSession, VisualDiffSummary } from './session';

/** Payload of "ocr-progress". */
export interface OcrProgress {
  currentPage: number;
  phase: string;
  totalPages: number;
}

export type OcrLayoutMode = 'auto' | 'single_column' | 'multi_column';

/** The tagging reply the back end passes on unchanged. */
export interface OcrTagSummary {
  pagesTagged?: number | null;
  fontUsed?: string | null;
  [key: string]: unknown;
}

/** The reply of run_offline_ocr_and_tag. */
export interface OcrRunResult {
  session: DocumentSession;
  visualDiff: VisualDiffSummary | null;
  ocrEngine?: string | null;
  totalLines?: number | null;
  detectedLanguage?: string | null;
  detectedLayout?: string | null;
  ocrTag?: OcrTagSummary | null;
  [key: string]: unknown;
}
